// The worker's last step: the package it built is read back as its receiver would read it
// before the command offers it for saving.
#include "package/ZipThread.h"

#include "package/PackageCheck.h"

namespace zpack {

bool TZipThread::PackageChecksOut()
{
    if (OnArchiveBuilt)
        OnArchiveBuilt(ZipNameFile);
    return CheckPackage(ZipNameFile).Good();
}

} // namespace zpack
