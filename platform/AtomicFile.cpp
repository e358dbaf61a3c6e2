// The parts of the atomic save that every system shares.
#include "platform/AtomicFile.h"

#include "platform/Errors.h"

namespace zpack {

TAtomicFile::~TAtomicFile()
{
    Discard();
}

void TAtomicFile::Flush()
{
    if (!handle_.IsValid())
        throw EOSError("Cannot flush file \"" + name_ + "\": it is closed");
    SyncOrDiscard();
}

void TAtomicFile::SyncOrDiscard()
{
    // Some file systems report a failed write only at fsync or close: either means the data
    // is not safely on disk.
    if (!handle_.Sync()) {
        Discard();
        throw EWriteError(kStreamWriteError);
    }
}

} // namespace zpack
