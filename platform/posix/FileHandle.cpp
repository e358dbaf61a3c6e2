#include "platform/FileStream.h"

#include "platform/posix/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

int Fd(TFileHandle::TNative native)
{
    return static_cast<int>(native);
}

} // namespace

TFileHandle::~TFileHandle()
{
    if (IsValid())
        SysCalls().close(Fd(native_)); // Don't retry close on EINTR: the descriptor is gone anyway.
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (IsValid())
            SysCalls().close(Fd(native_));
        native_ = other.Release();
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
    const int fd = Fd(file.Native());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

TFileHandle TFileHandle::CreateReadWrite(const std::string& path)
{
    return TFileHandle(SysCalls().open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

TFileHandle::TNative TFileHandle::Release() noexcept
{
    const TNative native = native_;
    native_ = kInvalid;
    return native;
}

std::int64_t TFileHandle::Read(void* buffer, std::int64_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n =
            SysCalls().read(Fd(native_), bytes + done, static_cast<size_t>(std::min(count - done, kMaxIo)));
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
        const ssize_t n =
            SysCalls().write(Fd(native_), bytes + done, static_cast<size_t>(std::min(count - done, kMaxIo)));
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
    return SysCalls().lseek(Fd(native_), static_cast<off_t>(offset), Whence(origin));
}

bool TFileHandle::Truncate(std::int64_t size)
{
    return SysCalls().ftruncate(Fd(native_), static_cast<off_t>(size)) == 0;
}

bool TFileHandle::Sync()
{
    return SysCalls().fsync(Fd(native_)) == 0;
}

void TFileHandle::StartWriteback() noexcept
{
    // Offset 0 and count 0: the whole file. Pages on their way already are not waited for.
    SysCalls().sync_file_range(Fd(native_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool TFileHandle::Close()
{
    if (!IsValid())
        return true;
    return SysCalls().close(Fd(Release())) == 0;
}

} // namespace zpack
