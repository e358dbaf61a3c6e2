// What a program needs of its command line, its terminal and its standard streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zpack {

// The program's arguments, its own name first, in UTF-8: argv as it is on Linux; on
// Windows the UTF-16 command line (argv there holds the ANSI code page's lossy copy).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

// True when the descriptor (0, 1, 2) is open on a terminal or console (a progress bar
// makes sense there).
bool IsTerminal(int fd);

enum class TStandardStream : std::uint8_t { ssOutput, ssError };

// Writes UTF-8 text to standard output or error, after what the C library holds for that
// stream. On a Windows console as UTF-16 (WriteConsoleW), so that any code page shows it
// right; everywhere else (a terminal, a pipe, a file) as the bytes themselves, lines ending
// in "\n" alone.
void WriteStandard(TStandardStream stream, const std::string& text);

} // namespace zpack
