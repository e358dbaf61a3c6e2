/*
 * Wraps the program's arguments, the terminal test and text output to the standard streams.
 */
#include "platform/Terminal.h"

#include <cstdio>
#include <unistd.h>

namespace zpack {

std::vector<std::string> ProgramArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

void WriteStandard(TStandardStream stream, const std::string& text)
{
    std::FILE* file = stream == TStandardStream::ssOutput ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    // Flushed at once, so text does not wait in stdout's buffer.
    std::fflush(file);
}

} // namespace zpack
