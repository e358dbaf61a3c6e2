// Block hash framework and the SHA-256 file digest.
//
// A hash object works on a digest buffer that the caller owns: Init() writes the
// starting state into it, HashBuf()/HashFile() update it, and the final call leaves
// the digest bytes there. No other state is kept, so one object can hash any number
// of inputs, each started by Init().
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <string>

namespace zpack {

// A failure of the hash unit. Codes 0..13 have a table text that is used when no
// message is given; ErrorCode() keeps the code for callers that branch on it.
//   4 "Invalid buffer size"   a non-final HashBuf with a partial block
//   7 "Invalid file name"     HashFile with an empty name
//   8 / 9 / 10               HashFile cannot open / seek / read the file; the message is
//                            then the system's text for the failure, not the table text
inline constexpr std::int32_t kHashInvalidFileName = 7;
inline constexpr std::int32_t kHashFileOpenError = 8;
inline constexpr std::int32_t kHashFileSeekError = 9;
inline constexpr std::int32_t kHashFileReadError = 10;

class EHashError : public Exception {
public:
    // An empty message is replaced by the table text of code (0..13); outside the
    // table it stays empty.
    explicit EHashError(std::int32_t code, const std::string& message = {});

    const char* ClassName() const noexcept override { return "EHashError"; }
    std::int32_t ErrorCode() const { return errorCode_; }

private:
    std::int32_t errorCode_;
};

// The base of block hash functions: it counts the bytes, hands whole blocks to
// ProcessBuf() and the tail to ProcessFinalBuf(), and reads files in pieces.
class AHash {
public:
    virtual ~AHash() = default;

    // Starts (or restarts) a hash into digest, which must hold DigestSize() bytes and
    // stay valid until the final call. Key and keySize are for keyed hashes.
    void Init(std::uint8_t* digest, const void* key = nullptr, std::int32_t keySize = 0);

    // Feeds bufSize bytes. A non-final call must carry whole blocks: a partial block
    // raises EHashError 4 after the whole blocks before it were processed (TotalSize()
    // has then grown by all of bufSize). The final call leaves the digest in the buffer.
    // A negative bufSize raises EHashError 4 before anything is counted.
    void HashBuf(const void* buf, std::int32_t bufSize, bool finalBuf);

    // Hashes a file, or maxCount bytes of it (negative: to the end), starting at
    // fileOffset (negative: that many bytes before the end), and ends the hash. The file
    // is opened for reading only. Raises EHashError 7 for an empty name and 8, 9 or 10
    // with the system's text when the open, the seek or a read fails.
    void HashFile(const std::string& fileName, std::int64_t fileOffset = 0, std::int64_t maxCount = -1);

    // Size of the digest in bytes.
    virtual std::int32_t DigestSize() const = 0;
    // Size of a block in bytes; -1 means the unit's default of 64.
    virtual std::int32_t BlockSize() const { return -1; }

    // Bytes fed since Init().
    std::int64_t TotalSize() const { return totalSize_; }

protected:
    // Writes the starting state into digest.
    virtual void InitHash(std::uint8_t* digest, const void* key, std::int32_t keySize) = 0;
    // Processes the bufSize / BlockSize() whole blocks at buf; a remainder is ignored.
    virtual void ProcessBuf(const std::uint8_t* buf, std::int32_t bufSize) = 0;
    // Processes the last bufSize (< block size) bytes and turns the state into the
    // digest. totalSize is the length of the whole message. By default: ProcessBuf().
    virtual void ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t totalSize);

    // The caller's digest buffer, which holds the running state between calls.
    std::uint8_t* Digest() const { return digest_; }

private:
    std::uint8_t* digest_ = nullptr;
    std::int64_t totalSize_ = 0;
};

// SHA-256 (FIPS 180-4). Between calls the digest buffer holds the eight state words in
// host byte order; after the final call it holds the 32 digest bytes in standard order.
class TSHA256Hash : public AHash {
public:
    std::int32_t DigestSize() const override { return 32; }
    std::int32_t BlockSize() const override { return 64; }

protected:
    // Key and keySize are ignored: SHA-256 is not keyed.
    void InitHash(std::uint8_t* digest, const void* key, std::int32_t keySize) override;
    void ProcessBuf(const std::uint8_t* buf, std::int32_t bufSize) override;
    void ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t totalSize) override;
};

// Two lowercase hexadecimal digits per byte, high digit first; "" for count <= 0.
std::string DigestToHex(const std::uint8_t* bytes, std::int32_t count);

// The 32 bytes of a SHA-256 digest as 64 lowercase hexadecimal digits.
std::string SHA256DigestToHex(const std::uint8_t* digest);
// The same in uppercase, as the manifest writes it and the package check compares it.
std::string SHA256DigestToUpperHex(const std::uint8_t* digest);

// SystemErrorText() (the text of the calling thread's last error) comes from
// platform/Errors.h, included above.

} // namespace zpack
