// The parts of the atomic save that every system shares.
#include "platform/AtomicFile.h"

#include "platform/Errors.h"

namespace zpack {

TAtomicFile::~TAtomicFile()
{
    Discard();
}

std::int32_t TAtomicFile::Write(const void* buffer, std::int32_t count)
{
    const std::int32_t written = THandleStream::Write(buffer, count);
    NoteWritten(written);
    return written;
}

void TAtomicFile::NoteWritten(std::int64_t count)
{
    notWrittenBack_ += count;
    if (notWrittenBack_ < kWritebackStep)
        return;
    handle_.StartWriteback();
    notWrittenBack_ = 0;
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
