#include "platform/ProcessLimits.h"

#include "platform/Errors.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zpack {

namespace {

void SetLimit(int resource, rlim_t value, const char* name)
{
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0)
        throw EOSError(std::string("setrlimit(") + name + "): " + SystemErrorText());
}

} // namespace

void LimitThisProcess(const TProcessLimits& limits)
{
    if (limits.AddressSpaceBytes != 0)
        SetLimit(RLIMIT_AS, limits.AddressSpaceBytes, "RLIMIT_AS");
    if (limits.CpuSeconds != 0) {
        // The soft limit sends SIGXCPU, which ends the process; the hard one a second later
        // sends SIGKILL should the first be caught.
        const rlimit limit{limits.CpuSeconds, static_cast<rlim_t>(limits.CpuSeconds) + 1};
        if (::setrlimit(RLIMIT_CPU, &limit) != 0)
            throw EOSError(std::string("setrlimit(RLIMIT_CPU): ") + SystemErrorText());
    }
    if (limits.NoFilesWritten) {
        // Without this, the first write past the limit would end the process with SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        SetLimit(RLIMIT_FSIZE, 0, "RLIMIT_FSIZE");
    }
    if (limits.NoCoreDump)
        SetLimit(RLIMIT_CORE, 0, "RLIMIT_CORE");
    if (limits.EndWithParent) {
        const pid_t parent = ::getppid();
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            throw EOSError(std::string("prctl(PR_SET_PDEATHSIG): ") + SystemErrorText());
        // The parent may have ended before the call: then no signal will come.
        if (::getppid() != parent)
            ::_exit(1);
    }
}

} // namespace zpack
