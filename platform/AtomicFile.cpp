#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/SysCalls.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace zpack {

namespace {

// Short on purpose: a target name near the file system's limit must not make the
// temporary name too long. The leading dot keeps it out of file browsers' sight.
std::string TempNameIn(const std::string& folder, std::mt19937& random)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = folder + ".zpack-";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int i = 0; i < 8; ++i)
        name += kLetters[pick(random)];
    return name + ".tmp";
}

constexpr int kCreateAttempts = 100;

// Makes the rename itself durable. A failure here leaves a complete file in place, so it
// is not reported.
void SyncFolder(const std::string& folder)
{
    const int fd = SysCalls().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    TFileHandle handle(fd);
    handle.Sync();
}

} // namespace

TAtomicFile::TAtomicFile(const std::string& path) : path_(path)
{
    // The replaced file is never opened, so ask for the refusal that opening it for writing
    // would have met (a read-only file, for one).
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        throw FileCreateError(path, errno);

    const std::string folder = ExtractFilePath(path);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string candidate = TempNameIn(folder, random);
        const int fd = SysCalls().open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle_ = TFileHandle(fd);
            tempPath_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw FileCreateError(path, errno);
}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

std::int32_t TAtomicFile::Read(void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t n = handle_.Read(buffer, count);
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

std::int32_t TAtomicFile::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t n = handle_.Write(buffer, count);
    return n < 0 ? 0 : static_cast<std::int32_t>(n);
}

std::int64_t TAtomicFile::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t position = handle_.Seek(offset, origin);
    if (position < 0)
        throw EStreamError("Cannot seek in file \"" + path_ + "\". " + SystemErrorText());
    return position;
}

void TAtomicFile::SetSize(std::int64_t newSize)
{
    const std::int64_t position = Position();
    if (!handle_.Truncate(newSize))
        throw EOSError(SystemErrorText());
    if (position > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

void TAtomicFile::Commit()
{
    if (tempPath_.empty())
        throw EOSError("Cannot commit file \"" + path_ + "\": it is closed");
    // Some file systems report a failed write only at fsync or close: either means the data
    // is not safely on disk.
    if (!handle_.Sync() || !handle_.Close()) {
        Discard();
        throw EWriteError(kStreamWriteError);
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        const int code = errno;
        Discard();
        throw FileCreateError(path_, code);
    }
    tempPath_.clear();
    SyncFolder(ExtractFilePath(path_));
}

void TAtomicFile::Discard() noexcept
{
    if (tempPath_.empty())
        return;
    handle_ = TFileHandle();
    DeleteFile(tempPath_);
    tempPath_.clear();
}

} // namespace zpack
