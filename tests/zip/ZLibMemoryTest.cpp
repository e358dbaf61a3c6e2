// zlib's allocator for the compression states: a state's blocks serve the next state on the
// same thread, aligned as malloc's, and no more are kept than the bound.
#include "zip/ZipZLibMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace zpack {
namespace {

// One deflate state's blocks, made and ended through the allocator.
std::set<const void*> DeflateStateBlocks()
{
    std::set<const void*> blocks;
    z_stream stream{};
    stream.zalloc = [](voidpf opaque, uInt items, uInt size) {
        void* block = KeptZAlloc(opaque, items, size);
        static_cast<std::set<const void*>*>(opaque)->insert(block);
        return block;
    };
    stream.zfree = KeptZFree;
    stream.opaque = &blocks;
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    deflateEnd(&stream);
    return blocks;
}

TEST(ZLibMemory, TheNextStateOnTheThreadGetsTheSameBlocks)
{
    std::thread([] {
        const std::set<const void*> first = DeflateStateBlocks();
        EXPECT_EQ(first.size(), 5u) << "zlib's deflate state is five blocks";
        EXPECT_EQ(DeflateStateBlocks(), first);
        for (const void* block : first)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    }).join();
}

TEST(ZLibMemory, BlocksOfOtherSizesAreNotHandedOutAndNoneIsLost)
{
    std::thread([] {
        void* small = KeptZAlloc(nullptr, 1, 100);
        std::memset(small, 0xA5, 100);
        KeptZFree(nullptr, small);
        void* larger = KeptZAlloc(nullptr, 1, 200);
        EXPECT_NE(larger, small);
        std::memset(larger, 0x5A, 200); // the whole block is usable (AddressSanitizer would tell)
        EXPECT_EQ(KeptZAlloc(nullptr, 100, 1), small) << "the same size, however zlib counts it";
        KeptZFree(nullptr, larger);
        KeptZFree(nullptr, small);
        KeptZFree(nullptr, Z_NULL);

        // More blocks freed than are kept: the rest go back to malloc. Under the sanitizers
        // (make test's asan-core pass) a block neither kept nor freed is a leak when the
        // thread ends, and one freed twice an error.
        std::vector<void*> many;
        for (int i = 0; i < 3 * kKeptZLibBlocks; ++i)
            many.push_back(KeptZAlloc(nullptr, 1, 64));
        for (void* block : many)
            KeptZFree(nullptr, block);
        for (void*& block : many)
            block = KeptZAlloc(nullptr, 1, 64);
        EXPECT_EQ(std::set<void*>(many.begin(), many.end()).size(), many.size()) << "no block handed out twice";
        for (void* block : many)
            KeptZFree(nullptr, block);
    }).join();
}

} // namespace
} // namespace zpack
