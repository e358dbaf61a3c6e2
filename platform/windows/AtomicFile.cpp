#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/windows/SysCalls.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <random>

namespace zpack {

namespace {

// The same name as on Linux: short, so that a target name near the file system's limit
// leaves room for it.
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

} // namespace

TAtomicFile::TAtomicFile(const std::string& path) : THandleStream(path)
{
    // The replaced file is never opened, so ask for the refusal that opening it for writing
    // would have met: a read-only file cannot be replaced.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        throw FileCreateError(path, ERROR_ACCESS_DENIED);

    // Windows has no unnamed files: a hidden one beside the target from the start. Nobody
    // else may write or delete it while it is ours.
    const std::string folder = ExtractFilePath(path);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string candidate = TempNameIn(folder, random);
        const HANDLE file =
            SysCalls().CreateFileW(SystemPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = TFileHandle(reinterpret_cast<TFileHandle::TNative>(file));
            tempPath_ = std::move(candidate);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    throw FileCreateError(path, LastSystemError());
}

std::int64_t TAtomicFile::CopyFromFile(TFileStream& source, std::int64_t count, const TCopyStep& onStep)
{
    std::int64_t copied = 0;
    while (copied < count) {
        copied += CopyFrom(source, std::min(count - copied, kCopyStep));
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
    if (!handle_.Close()) {
        Discard();
        throw EWriteError(kStreamWriteError);
    }
    // The package is an ordinary file: not hidden as its temporary self was.
    const std::wstring temporary = SystemPath(tempPath_);
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    // One step that replaces a file at the target, and returns only once the move is on
    // the disk. A folder or a read-only file at the target refuses it.
    if (!SysCalls().MoveFileExW(temporary.c_str(), SystemPath(name_).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int code = LastSystemError();
        Discard();
        throw FileCreateError(name_, code);
    }
    tempPath_.clear();
}

void TAtomicFile::Discard() noexcept
{
    handle_ = TFileHandle();
    unnamed_ = false;
    if (tempPath_.empty())
        return;
    // A hidden file can be deleted like any other; one that was made read-only meanwhile
    // cannot.
    ::SetFileAttributesW(SystemPath(tempPath_).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFile(tempPath_);
    tempPath_.clear();
}

} // namespace zpack
