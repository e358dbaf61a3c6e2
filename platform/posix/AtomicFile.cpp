#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/posix/SysCalls.h"

#include <algorithm>
#include <cerrno>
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

// The unnamed file's name in the kernel's list of this process's files; linkat follows it
// to the file itself. /proc serves any user, where AT_EMPTY_PATH needs a capability on
// older kernels.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int Fd(const TFileHandle& handle)
{
    return static_cast<int>(handle.Native());
}

// Gives the unnamed file a fresh temporary name in the folder: that name, or an empty one
// with errno set.
std::string NameUnnamedFile(int fd, const std::string& folder)
{
    const std::string descriptor = DescriptorPath(fd);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string candidate = TempNameIn(folder, random);
        if (SysCalls().linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

TAtomicFile::TAtomicFile(const std::string& path) : THandleStream(path)
{
    // The replaced file is never opened, so ask for the refusal that opening it for writing
    // would have met (a read-only file, for one).
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        throw FileCreateError(path, errno);

    const std::string folder = ExtractFilePath(path);
    // An unnamed file first. Where the file system cannot (EOPNOTSUPP, or EISDIR and EINVAL
    // from kernels that do not know the flag), or where its name could not be given to it at
    // the commit (no /proc), a named one; its refusal, if it is refused too, is the one
    // reported, as it names the real cause.
    const int unnamed = SysCalls().open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        handle_ = TFileHandle(unnamed);
        if (::access(DescriptorPath(unnamed).c_str(), F_OK) == 0) {
            unnamed_ = true;
            return;
        }
        handle_ = TFileHandle();
    }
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

std::int64_t TAtomicFile::CopyFromFile(TFileStream& source, std::int64_t count, const TCopyStep& onStep)
{
    bool inKernel = true;
    std::int64_t copied = 0;
    while (copied < count) {
        const std::int64_t step = std::min(count - copied, kCopyStep);
        std::int64_t moved = 0;
        if (inKernel) {
            moved = SysCalls().copy_file_range(Fd(source.Handle()), nullptr, Fd(handle_), nullptr,
                                               static_cast<size_t>(step), 0);
            // Not between these file systems, the source's end, or a failure: the ordinary
            // copy goes on from where this one stopped (both positions moved with it), and
            // tells which.
            inKernel = moved > 0;
            NoteWritten(std::max<std::int64_t>(moved, 0));
        }
        if (!inKernel)
            moved = CopyFrom(source, step);
        copied += moved;
        if (onStep)
            onStep(copied);
    }
    return count;
}

void TAtomicFile::Commit()
{
    if (!handle_.IsValid())
        throw EOSError("Cannot commit file \"" + name_ + "\": it is closed");
    SyncOrDiscard();
    // A name only now, for the instant until the rename: rename replaces a file at the
    // target in one step, where a link to the target itself would refuse to.
    if (unnamed_) {
        tempPath_ = NameUnnamedFile(Fd(handle_), ExtractFilePath(name_));
        if (tempPath_.empty()) {
            const int code = errno;
            Discard();
            throw FileCreateError(name_, code);
        }
        unnamed_ = false;
    }
    if (!handle_.Close()) {
        Discard();
        throw EWriteError(kStreamWriteError);
    }
    if (SysCalls().rename(tempPath_.c_str(), name_.c_str()) != 0) {
        const int code = errno;
        Discard();
        throw FileCreateError(name_, code);
    }
    tempPath_.clear();
    SyncFolder(ExtractFilePath(name_));
}

void TAtomicFile::Discard() noexcept
{
    // An unnamed file is gone with its descriptor.
    handle_ = TFileHandle();
    unnamed_ = false;
    if (tempPath_.empty())
        return;
    DeleteFile(tempPath_);
    tempPath_.clear();
}

} // namespace zpack
