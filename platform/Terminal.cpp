/*
 * Relies on isatty, so a closed descriptor counts as no terminal.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace zpack {

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

} // namespace zpack
