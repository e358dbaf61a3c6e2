/*
 * Feeds the hash whole 64-byte blocks until the final call: Update() first completes a block begun
 * earlier, then hashes straight from the caller's buffer, and leaves the rest in pending_ for the
 * next call or FinishUpperHex().
 */
#include "hash/Sha256Incremental.h"

#include <algorithm>
#include <cstring>

namespace zpack {

namespace {

constexpr std::size_t kBlock = 64;
// Whole blocks go to the hash in calls of at most this many bytes (its count is 32-bit).
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

} // namespace

void TSHA256Incremental::Restart()
{
    hash_.Init(digest_.data());
    pendingSize_ = 0;
}

void TSHA256Incremental::Update(const std::uint8_t* data, std::size_t count)
{
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(count, kBlock - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        count -= take;
        if (pendingSize_ < kBlock)
            return;
        hash_.HashBuf(pending_.data(), static_cast<std::int32_t>(kBlock), false);
        pendingSize_ = 0;
    }
    // With 10 bytes pending and 200 arriving, 54 complete the block, 128 of the remaining 146 are
    // hashed here and 18 wait.
    std::size_t whole = count / kBlock * kBlock;
    count -= whole;
    while (whole > 0) {
        const std::size_t call = std::min(whole, kMaxCall);
        hash_.HashBuf(data, static_cast<std::int32_t>(call), false);
        data += call;
        whole -= call;
    }
    std::memcpy(pending_.data(), data, count);
    pendingSize_ = count;
}

std::string TSHA256Incremental::FinishUpperHex()
{
    // Update() leaves at most 63 bytes pending, so this last piece is always shorter than a block.
    hash_.HashBuf(pending_.data(), static_cast<std::int32_t>(pendingSize_), true);
    pendingSize_ = 0;
    return SHA256DigestToUpperHex(digest_.data());
}

} // namespace zpack
