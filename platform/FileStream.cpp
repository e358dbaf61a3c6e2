#include "platform/FileStream.h"

#include "platform/Errors.h"

namespace zpack {

std::int32_t THandleStream::Read(void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t n = handle_.Read(buffer, count);
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t n = handle_.Write(buffer, count);
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t position = handle_.Seek(offset, origin);
    if (position < 0)
        throw EStreamError("Cannot seek in file \"" + name_ + "\". " + SystemErrorText());
    return position;
}

void THandleStream::SetSize(std::int64_t newSize)
{
    const std::int64_t position = Position();
    if (!handle_.Truncate(newSize))
        throw EOSError(SystemErrorText());
    if (position > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

TFileStream::TFileStream(const std::string& path, TMode mode) : THandleStream(path)
{
    handle_ = mode == TMode::fmCreate ? TFileHandle::CreateReadWrite(path) : TFileHandle::OpenRead(path);
    if (!handle_.IsValid()) {
        const int code = LastSystemError();
        if (mode == TMode::fmCreate)
            throw FileCreateError(path, code);
        throw FileOpenError(path, code);
    }
}

void TFileStream::FlushToDisk()
{
    if (!handle_.Sync())
        throw EOSError(SystemErrorText());
}

void TFileStream::Close()
{
    if (!handle_.Close())
        throw EOSError(SystemErrorText());
}

} // namespace zpack
