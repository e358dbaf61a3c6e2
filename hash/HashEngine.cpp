// The hash framework: the error table, feeding buffers and hexadecimal text.
#include "hash/HashEngine.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zpack {

namespace {

// Indexed by error code, so the order is fixed and a new text goes at the end.
constexpr std::array<const char*, 14> kErrorTexts = {
    "",
    "Internal error",
    "Invalid hash type",
    "Invalid buffer",
    "Invalid buffer size",
    "Invalid digest",
    "Invalid key",
    "Invalid file name",
    "File open error",
    "File seek error",
    "File read error",
    "Not a keyed hash type",
    "Too many open handles",
    "Invalid handle",
};

constexpr std::int32_t kInvalidBufferSize = 4;

// The unit's block size when a hash declares none.
constexpr std::int32_t kDefaultBlockSize = 64;

// A message given by the caller wins over the table; an unknown code without one gives an empty
// text.
std::string ErrorMessage(std::int32_t code, const std::string& message)
{
    if (message.empty() && code >= 0 && code < static_cast<std::int32_t>(kErrorTexts.size()))
        return kErrorTexts[static_cast<std::size_t>(code)];
    return message;
}

} // namespace

EHashError::EHashError(std::int32_t code, const std::string& message)
    : Exception(ErrorMessage(code, message)), errorCode_(code)
{
}

// Keeps the caller's digest pointer, not a copy, and restarts the byte count before the hash's own
// setup runs.
void AHash::Init(std::uint8_t* digest, const void* key, std::int32_t keySize)
{
    digest_ = digest;
    totalSize_ = 0;
    InitHash(digest, key, keySize);
}

// Nothing is buffered between calls, so only the final buffer may end in a partial block. With
// 64-byte blocks, 150 final bytes go as 128 to ProcessBuf and 22 to ProcessFinalBuf.
void AHash::HashBuf(const void* buf, std::int32_t bufSize, bool finalBuf)
{
    // A negative count would turn the remainder below into a huge copy.
    if (bufSize < 0)
        throw EHashError(kInvalidBufferSize);

    const auto* bytes = static_cast<const std::uint8_t*>(buf);
    // Counted before processing, so the total passed to ProcessFinalBuf includes this buffer.
    totalSize_ += bufSize;
    std::int32_t blockSize = BlockSize();
    if (blockSize < 0)
        blockSize = kDefaultBlockSize;
    const std::int32_t whole = bufSize / blockSize * blockSize;
    if (whole > 0)
        ProcessBuf(bytes, whole);
    const std::int32_t rest = bufSize % blockSize;
    // Runs even when rest is 0, so a hash gets its closing call after data that fills whole
    // blocks.
    if (finalBuf) {
        ProcessFinalBuf(bytes + whole, rest, totalSize_);
        return;
    }
    // The whole blocks stay processed and counted: the caller learns of the misuse, the
    // hash is spoilt either way.
    if (rest > 0)
        throw EHashError(kInvalidBufferSize, "Non final buffer must be multiple of block size");
}

// By default the remainder is treated as ordinary data, so ProcessBuf may get a partial block or 0
// bytes here.
void AHash::ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t /*totalSize*/)
{
    ProcessBuf(buf, bufSize);
}

std::string DigestToHex(const std::uint8_t* bytes, std::int32_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (count <= 0)
        return text;
    // Widened before doubling, as twice a large count would overflow 32 bits.
    text.reserve(static_cast<std::size_t>(count) * 2);
    for (std::int32_t i = 0; i < count; ++i) {
        // High half first: 0xa5 becomes "a5".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// Reads exactly 32 bytes from digest and gives 64 characters.
std::string SHA256DigestToHex(const std::uint8_t* digest)
{
    return DigestToHex(digest, 32);
}

std::string SHA256DigestToUpperHex(const std::uint8_t* digest)
{
    std::string text = SHA256DigestToHex(digest);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace zpack
