// File handles and the streams over them.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <string>
#include <utility>

namespace zpack {

// Owns one open file of the system: a descriptor, or a HANDLE on Windows. The destructor
// closes quietly; Close() reports failure. Every call that fails leaves the system's error
// code (LastSystemError) of the failing step for SystemErrorText().
class TFileHandle {
public:
    // The system's own handle, as wide as either system's kind; -1 is no file.
    using TNative = std::intptr_t;
    static constexpr TNative kInvalid = -1;

    TFileHandle() = default;
    explicit TFileHandle(TNative native) : native_(native) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : native_(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens an existing file for reading only, others still free to read and write it; an
    // invalid handle on failure. A folder is refused as the system refuses to open one for
    // writing. Never waits: a FIFO, socket or device is refused (ENXIO; on Windows
    // ERROR_INVALID_FUNCTION).
    static TFileHandle OpenRead(const std::string& path);
    // Creates or truncates a file for reading and writing (0666 less the umask).
    static TFileHandle CreateReadWrite(const std::string& path);

    bool IsValid() const { return native_ != kInvalid; }
    // For the platform layer's own calls on the file.
    TNative Native() const { return native_; }
    TNative Release() noexcept;

    // The count moved, or -1 with the error code set. Read stops early only at the end of
    // the file; Write retries until all is written or a call fails.
    std::int64_t Read(void* buffer, std::int64_t count);
    std::int64_t Write(const void* buffer, std::int64_t count);
    // New position or -1.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    bool Truncate(std::int64_t size);
    bool Sync();
    // Asks the system to start writing the file's changed data to the disk, without waiting
    // for it. A hint that may fail unseen: Sync still reports whether the data got there.
    void StartWriteback() noexcept;
    bool Close();

private:
    TNative native_ = kInvalid;
};

// A stream over a file handle it owns: the reads, writes, seeks and size changes of every
// file stream. Errors name the file given as its name.
class THandleStream : public TStream {
public:
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Raises EStreamError "Cannot seek in file \"<name>\". <system text>" on failure.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Raises EOSError with the system's text on failure.
    void SetSize(std::int64_t newSize) override;

    TFileHandle& Handle() { return handle_; }

protected:
    explicit THandleStream(std::string name) : name_(std::move(name)) {}

    std::string name_;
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

    const std::string& FileName() const { return name_; }
};

} // namespace zpack
