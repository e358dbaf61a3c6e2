#include "platform/FileStream.h"

#include "platform/Errors.h"
#include "platform/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zpack {

namespace {

int Whence(TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return SEEK_SET;
    case TSeekOrigin::soCurrent: return SEEK_CUR;
    case TSeekOrigin::soEnd: return SEEK_END;
    }
    return SEEK_SET;
}

// read(2) and write(2) move at most this much per call on Linux.
constexpr std::int64_t kMaxIo = 0x7ffff000;

} // namespace

TFileHandle::~TFileHandle()
{
    if (fd_ >= 0)
        SysCalls().close(fd_); // Don't retry close on EINTR: the descriptor is gone anyway.
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            SysCalls().close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

TFileHandle TFileHandle::OpenRead(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, possibly forever:
    // a path checked as a regular file may have been replaced by one since.
    TFileHandle file(SysCalls().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!file.IsValid())
        return file;
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0) {
        const int code = errno;
        file = TFileHandle();
        errno = code;
        return file;
    }
    // Data comes from files. A folder opens for reading but is no file to read: it fails
    // here, as the system fails to open one for writing. A FIFO, socket or device has no end
    // and no size; ENXIO is what opening a socket reports too.
    if (S_ISDIR(st.st_mode)) {
        file = TFileHandle();
        errno = EISDIR;
        return file;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        file = TFileHandle();
        errno = ENXIO;
        return file;
    }
    // Reads of a file block as usual.
    const int flags = ::fcntl(file.Fd(), F_GETFL);
    if (flags != -1)
        ::fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

TFileHandle TFileHandle::CreateReadWrite(const std::string& path)
{
    return TFileHandle(SysCalls().open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

int TFileHandle::Release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::int64_t TFileHandle::Read(void* buffer, std::int64_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = SysCalls().read(fd_, bytes + done, static_cast<size_t>(std::min(count - done, kMaxIo)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileHandle::Write(const void* buffer, std::int64_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = SysCalls().write(fd_, bytes + done, static_cast<size_t>(std::min(count - done, kMaxIo)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += n;
    }
    return done;
}

std::int64_t TFileHandle::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return SysCalls().lseek(fd_, static_cast<off_t>(offset), Whence(origin));
}

bool TFileHandle::Truncate(std::int64_t size)
{
    return SysCalls().ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool TFileHandle::Sync()
{
    return SysCalls().fsync(fd_) == 0;
}

bool TFileHandle::Close()
{
    if (fd_ < 0)
        return true;
    return SysCalls().close(Release()) == 0;
}

TFileStream::TFileStream(const std::string& path, TMode mode) : THandleStream(path)
{
    handle_ = mode == TMode::fmCreate ? TFileHandle::CreateReadWrite(path) : TFileHandle::OpenRead(path);
    if (!handle_.IsValid()) {
        const int code = errno;
        if (mode == TMode::fmCreate)
            throw FileCreateError(path, code);
        throw FileOpenError(path, code);
    }
}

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
        throw EStreamError("Cannot seek in file \"" + path_ + "\". " + SystemErrorText());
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
