/*
 * Reads the thread count from ZPACK_THREADS, with 0 for unusable values.
 */
#include "platform/Environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zpack {

std::int32_t DeflateThreadsFromEnvironment()
{
    const char* text = std::getenv("ZPACK_THREADS");
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    // strtol reports overflow through errno, so an older error must be cleared first.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > INT_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}

} // namespace zpack
