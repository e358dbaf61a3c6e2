// A file that appears at its path only once it is complete.
#pragma once

#include "platform/FileStream.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zpack {

// Writes into a fresh temporary file in the folder of the target path and puts it in place
// of the target on Commit(). Until then an existing file at the target stays untouched, and
// a file that is not committed is removed: nobody ever sees a partial file at the target.
//
// Where the file system has unnamed files (O_TMPFILE), the temporary file has no name until
// the commit gives it one, just before it replaces the target: a process killed, or a
// machine that loses power, before the commit leaves nothing behind. Elsewhere it is a
// hidden file named .zpack-XXXXXXXX.tmp beside the target from the start.
//
// The temporary file is created with mode 0666, so the committed file gets the permissions
// of any new file (0666 less the umask), not those of a file it replaces. A symbolic link at
// the target is replaced by the file, not followed.
class TAtomicFile : public THandleStream {
public:
    // Creates the temporary file. Raises EFCreateError "Cannot create file \"<path>\".
    // <system text>" naming the target when it cannot be created, or when a file at the
    // target may not be written by this process.
    explicit TAtomicFile(const std::string& path);
    // Discards the temporary file unless committed.
    ~TAtomicFile() override;
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Every kWritebackStep bytes written, the system is asked to start writing them to the
    // disk (StartWriteback), so that the flush of Commit finds little left: the disk works
    // while the rest of the file is made rather than after it.
    static constexpr std::int64_t kWritebackStep = std::int64_t(8) << 20;

    std::int32_t Write(const void* buffer, std::int32_t count) override;

    // Told the bytes copied so far after each step of CopyFromFile; it may throw to stop the
    // copy, and the exception then leaves CopyFromFile.
    using TCopyStep = std::function<void(std::int64_t copied)>;
    // The most one step moves.
    static constexpr std::int64_t kCopyStep = std::int64_t(8) << 20;

    // Copies count bytes from the source's position, as CopyFrom does and with its errors,
    // but inside the kernel where the two files allow it (copy_file_range), in steps of at
    // most kCopyStep bytes, calling onStep (when set) after each.
    std::int64_t CopyFromFile(TFileStream& source, std::int64_t count, const TCopyStep& onStep = {});

    // Pushes the data to the disk now, so that Commit has little left to do. Raises
    // EWriteError "Stream write error" when the flush fails (the data did not reach the
    // disk); the temporary file is gone and the target untouched after it.
    void Flush();
    // Pushes the data to the disk and tells whether it got there. Unlike Flush it leaves the
    // file as it is whatever happens, so another thread may read it meanwhile.
    bool PushToDisk() noexcept { return handle_.Sync(); }
    // Pushes the data to the disk, closes the file and renames it over the target. Raises
    // EWriteError "Stream write error" when the flush or the close fails (the data did not
    // reach the disk) and EFCreateError naming the target when the file cannot be named or
    // renamed; the temporary file is gone and the target untouched after either.
    void Commit();
    // Closes and removes the temporary file; does nothing after Commit().
    void Discard() noexcept;

    // The target path.
    const std::string& FileName() const { return name_; }
    // True while the data goes to an unnamed file.
    bool Unnamed() const { return unnamed_; }
    // The named temporary file's path; empty while the file is unnamed, and once committed
    // or discarded.
    const std::string& TempFileName() const { return tempPath_; }

private:
    // The flush of Flush and Commit: on failure the file is discarded and EWriteError raised.
    void SyncOrDiscard();
    // Counts bytes written and starts the writeback once kWritebackStep of them are in.
    void NoteWritten(std::int64_t count);

    std::string tempPath_;
    std::int64_t notWrittenBack_ = 0;
    bool unnamed_ = false;
};

} // namespace zpack
