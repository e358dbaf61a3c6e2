// File descriptors and file streams.
#pragma once

#include "platform/Stream.h"

#include <string>
#include <utility>

namespace zpack {

// Owns one file descriptor. The destructor closes quietly; Close() reports failure.
// Every call keeps errno of the failing step for SystemErrorText().
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens an existing file for reading only; an invalid handle on failure (errno set).
    // A folder is refused with EISDIR. Never waits: a FIFO, socket or device is refused with
    // ENXIO.
    static TFileHandle OpenRead(const std::string& path);
    // Creates or truncates a file for reading and writing (0666 less the umask).
    static TFileHandle CreateReadWrite(const std::string& path);

    bool IsValid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int Release() noexcept;

    // Like read(2)/write(2): the count moved, or -1 with errno set. Retries on EINTR;
    // Write retries until all is written or a call fails.
    std::int64_t Read(void* buffer, std::int64_t count);
    std::int64_t Write(const void* buffer, std::int64_t count);
    // New position or -1.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    bool Truncate(std::int64_t size);
    bool Sync();
    bool Close();

private:
    int fd_ = -1;
};

// A stream over a file handle: the reads, writes, seeks and size of TFileStream and
// TAtomicFile, which differ only in how they open and close their file.
class THandleStream : public TStream {
public:
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Raises EStreamError "Cannot seek in file \"<path>\". <system text>" on failure.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Raises EOSError with the system's text on failure.
    void SetSize(std::int64_t newSize) override;

    // The path the stream was made for (for TAtomicFile, its target).
    const std::string& FileName() const { return path_; }
    TFileHandle& Handle() { return handle_; }

protected:
    explicit THandleStream(std::string path) : path_(std::move(path)) {}

    std::string path_;
    TFileHandle handle_;
};

// A stream over a file it opens.
class TFileStream : public THandleStream {
public:
    enum class TMode : std::uint8_t { fmOpenRead, fmCreate };

    // fmOpenRead opens an existing file for reading (EFOpenError on failure); fmCreate
    // creates it for reading and writing, replacing a file of that name (EFCreateError).
    TFileStream(const std::string& path, TMode mode);

    // Pushes the file's data to the disk (EOSError on failure).
    void FlushToDisk();
    // Closes now and reports a failure (EOSError); the destructor closes quietly.
    void Close();
};

} // namespace zpack
