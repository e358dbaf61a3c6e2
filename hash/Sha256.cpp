// TSHA256Hash: the SHA-256 state in the caller's digest buffer, and the padding.
#include "hash/HashEngine.h"
#include "hash/Sha256Compress.h"

#include <bit>
#include <cstring>

namespace zpack {

namespace {

constexpr std::uint32_t kInitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::int32_t kBlockSize = 64;
constexpr std::int32_t kLengthOffset = kBlockSize - 8;
constexpr std::size_t kStateBytes = sizeof kInitialState;

// The digest buffer has no alignment promise, so the words go through memcpy.
void LoadState(const std::uint8_t* digest, std::uint32_t* state)
{
    std::memcpy(state, digest, kStateBytes);
}

void StoreState(const std::uint32_t* state, std::uint8_t* digest)
{
    std::memcpy(digest, state, kStateBytes);
}

void PutBigEndian64(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// A plain memset of a buffer that dies right after may be dropped by the optimiser.
void WipeBytes(std::uint8_t* p, std::size_t count)
{
    volatile std::uint8_t* v = p;
    while (count-- > 0)
        *v++ = 0;
}

} // namespace

void TSHA256Hash::InitHash(std::uint8_t* digest, const void* /*key*/, std::int32_t /*keySize*/)
{
    StoreState(kInitialState, digest);
}

void TSHA256Hash::ProcessBuf(const std::uint8_t* buf, std::int32_t bufSize)
{
    const std::int32_t blocks = bufSize / kBlockSize;
    if (blocks <= 0)
        return;
    std::uint32_t state[8];
    LoadState(Digest(), state);
    Sha256Compress()(state, buf, static_cast<std::size_t>(blocks));
    StoreState(state, Digest());
}

void TSHA256Hash::ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t totalSize)
{
    // bufSize is 0..63; the marker byte and the 8-byte length need a second block
    // when more than 55 bytes are left.
    std::uint8_t work[2 * kBlockSize] = {};
    if (bufSize > 0)
        std::memcpy(work, buf, static_cast<std::size_t>(bufSize));
    work[bufSize] = 0x80;
    const std::int32_t blocks = bufSize + 1 > kLengthOffset ? 2 : 1;
    PutBigEndian64(work + blocks * kBlockSize - 8, static_cast<std::uint64_t>(totalSize) * 8);

    std::uint32_t state[8];
    LoadState(Digest(), state);
    Sha256Compress()(state, work, static_cast<std::size_t>(blocks));
    // The digest is the state words in big-endian order.
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint32_t& word : state)
            word = __builtin_bswap32(word);
    }
    StoreState(state, Digest());

    // The work block held the message's last bytes.
    WipeBytes(work, sizeof work);
}

} // namespace zpack
