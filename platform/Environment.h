// Settings a program takes from its environment. The library itself reads none: programs
// ask here once, at their start, and hand the value on.
#pragma once

#include <cstdint>

namespace zpack {

// ZPACK_THREADS, the threads that deflate an item (zpack-cli and the benchmarks): its value
// when it is a whole number from 1 on, else 0, which means one per core.
std::int32_t DeflateThreadsFromEnvironment();

} // namespace zpack
