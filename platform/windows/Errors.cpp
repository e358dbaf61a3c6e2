/*
 * Fetches the calling thread's last Windows error code and turns such codes into UTF-8 text.
 */
#include "platform/Errors.h"

#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <memory>

namespace zpack {

int LastSystemError()
{
    return static_cast<int>(::GetLastError());
}

std::string SystemErrorText(int code)
{
    wchar_t* buffer = nullptr;
    // Here FormatMessageW allocates the text and stores its address in buffer, hence the cast;
    // LocalFree must release it. Inserts are ignored because no arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(buffer, &::LocalFree);
    // Unknown codes are shown unsigned: -1 reads 4294967295.
    if (length == 0 || buffer == nullptr)
        return "System error #" + std::to_string(static_cast<unsigned>(code));
    std::wstring text(buffer, length);
    // The system's texts end with a line break, which a message that quotes one must not.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return WideToUtf8(text);
}

} // namespace zpack
