#include "app/PackageCheckThread.h"

#include "app/NativePath.h"
#include "platform/Errors.h"

namespace zpack {

TPackageCheckThread::TPackageCheckThread(QString path, QObject* parent) : QThread(parent), path_(std::move(path))
{
}

TPackageCheckThread::~TPackageCheckThread()
{
    cancel_ = true;
    wait();
}

void TPackageCheckThread::run()
{
    try {
        result_ = CheckPackage(ToNativePath(path_),
                               [this](std::uint64_t, std::uint64_t, const std::string&) {
                                   if (cancel_)
                                       throw EAbort();
                               });
    } catch (const EAbort&) {
        // Cancelled because the window goes: nobody reads the result.
    } catch (const std::exception& error) {
        // Out of memory, for instance: the package could not be read to the end.
        result_ = TPackageCheck();
        result_.Readable = false;
        result_.ReadError = error.what();
    }
}

} // namespace zpack
