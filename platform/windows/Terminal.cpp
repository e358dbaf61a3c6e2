/*
 * Supplies the program's arguments as UTF-8, tells whether a standard stream is a console, and
 * writes text to standard output or error. A console gets UTF-16 through WriteConsoleW; a file or
 * pipe gets the bytes of the text unchanged.
 */
#include "platform/Terminal.h"

#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <shellapi.h>

namespace zpack {

namespace {

HANDLE StandardHandle(int fd)
{
    return ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    // The call succeeds only for a console handle, so a file or a pipe yields false.
    return ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

std::vector<std::string> ProgramArguments(int, char*[])
{
    int count = 0;
    // The pointers and the strings share one block, so a single LocalFree releases both. If the
    // call fails, the list stays empty.
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                                     &::LocalFree);
    std::vector<std::string> result;
    for (int i = 0; arguments && i < count; ++i)
        result.push_back(WideToUtf8(arguments.get()[i]));
    return result;
}

bool IsTerminal(int fd)
{
    return fd >= 0 && fd <= 2 && IsConsole(StandardHandle(fd));
}

void WriteStandard(TStandardStream stream, const std::string& text)
{
    const bool output = stream == TStandardStream::ssOutput;
    std::FILE* file = output ? stdout : stderr;
    // WriteConsoleW bypasses the C library's buffer, so text still waiting there must go out first
    // to keep its place.
    std::fflush(file);
    const HANDLE handle = StandardHandle(output ? 1 : 2);
    if (IsConsole(handle)) {
        const std::wstring wide = Utf8ToWide(text);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // The C library's text mode would make each "\n" a "\r\n": the same bytes as on Linux.
    static const bool binary = (::_setmode(_fileno(stdout), _O_BINARY), ::_setmode(_fileno(stderr), _O_BINARY), true);
    (void)binary;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

} // namespace zpack
