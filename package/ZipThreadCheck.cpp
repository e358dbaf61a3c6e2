// The worker's last step: the package it built is read back as its receiver would read it
// before the command offers it for saving.
#include "package/ZipThread.h"

#include "package/PackageCheck.h"
#include "platform/Errors.h"

namespace zpack {

bool TZipThread::PackageChecksOut()
{
    if (OnArchiveBuilt)
        OnArchiveBuilt(ZipNameFile);
    // A cancel asked for while the check reads a big package ends it as it ends the build.
    const auto progress = [this](std::uint64_t, std::uint64_t, const std::string&) {
        if (CancelRequested != nullptr && CancelRequested->load())
            throw EAbort();
    };
    return CheckPackage(ZipNameFile, progress).Good();
}

} // namespace zpack
