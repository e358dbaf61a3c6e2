// What a program needs to know about its terminal.
#pragma once

namespace zpack {

// True when the descriptor is open on a terminal (a progress bar makes sense there).
bool IsTerminal(int fd);

} // namespace zpack
