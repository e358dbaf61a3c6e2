// The worker's last step: the package it built is read back as its receiver would read it
// before the command saves it.
#include "package/ZipThread.h"

#include "package/PackageCheck.h"
#include "platform/Errors.h"

namespace zpack {

bool TZipThread::PackageChecksOut(TStream* archive, std::stop_token stop)
{
    // A cancel asked for while the check reads a big package ends it as it ends the build.
    const auto progress = [&stop](std::uint64_t, std::uint64_t, const std::string&) {
        if (stop.stop_requested())
            throw EAbort();
    };
    if (archive != nullptr)
        return CheckPackage(*archive, progress).Good();
    if (OnArchiveBuilt)
        OnArchiveBuilt(ZipNameFile);
    return CheckPackage(ZipNameFile, progress).Good();
}

} // namespace zpack
