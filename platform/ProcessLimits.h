// Limits a process puts on itself before it reads something it does not trust.
#pragma once

#include <cstdint>

namespace zpack {

struct TProcessLimits {
    std::uint64_t AddressSpaceBytes = 0; // virtual memory; an allocation past it fails (0: unchanged)
    std::uint32_t CpuSeconds = 0;        // processor time; past it the system ends the process (0: unchanged)
    bool NoFilesWritten = false;         // no file may grow: writing one fails (EFBIG), the process goes on
    bool NoCoreDump = false;
    bool EndWithParent = false;          // the system ends the process when the one that started it ends
};

// Applies limits to the calling process; they hold for what it starts too. Raises EOSError
// naming the call that failed.
void LimitThisProcess(const TProcessLimits& limits);

} // namespace zpack
