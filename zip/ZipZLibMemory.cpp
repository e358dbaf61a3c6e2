/*
 * Serves zlib's allocations from a small per-thread list of freed blocks, and from malloc when no
 * block of the exact size is there. Freeing steps back from zlib's pointer to the block's start
 * and offers it to the list, or to free() when the list is full.
 */
#include "zip/ZipZLibMemory.h"

#include <array>
#include <cstddef>
#include <cstdlib>

namespace zpack {

namespace {

// Each block starts with its size, padded so that zlib's part stays aligned as malloc's.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& BlockSize(void* block)
{
    return *static_cast<std::size_t*>(block);
}

// The blocks this thread keeps; given back to malloc when the thread ends.
class TKeptBlocks {
public:
    TKeptBlocks() = default;
    TKeptBlocks(const TKeptBlocks&) = delete;
    TKeptBlocks& operator=(const TKeptBlocks&) = delete;
    ~TKeptBlocks()
    {
        for (int i = 0; i < count_; ++i)
            std::free(blocks_[i]);
    }

    void* Take(std::size_t size)
    {
        for (int i = 0; i < count_; ++i) {
            // Only an exact match will do, so the size in the header stays true on reuse.
            if (BlockSize(blocks_[i]) == size) {
                void* block = blocks_[i];
                // The last pointer fills the gap: taking index 1 of 4 moves index 3 there and
                // leaves 3.
                blocks_[i] = blocks_[--count_];
                return block;
            }
        }
        return nullptr;
    }

    bool Keep(void* block)
    {
        if (count_ == kKeptZLibBlocks)
            return false;
        blocks_[count_++] = block;
        return true;
    }

private:
    std::array<void*, kKeptZLibBlocks> blocks_{};
    int count_ = 0;
};

thread_local TKeptBlocks tKept;

} // namespace

voidpf KeptZAlloc(voidpf, uInt items, uInt size)
{
    // Widened before multiplying, so a 64-bit size_t holds the full product of two 32-bit counts.
    const std::size_t bytes = std::size_t{items} * size;
    void* block = tKept.Take(bytes);
    if (block == nullptr) {
        block = std::malloc(kHeader + bytes);
        if (block == nullptr)
            return Z_NULL;
        BlockSize(block) = bytes;
    }
    return static_cast<std::byte*>(block) + kHeader;
}

void KeptZFree(voidpf, voidpf address)
{
    if (address == Z_NULL)
        return;
    // Valid only for addresses from KeptZAlloc, which lie kHeader bytes into their block.
    void* block = static_cast<std::byte*>(address) - kHeader;
    if (!tKept.Keep(block))
        std::free(block);
}

} // namespace zpack
