// Raw deflate of whole input blocks, each on its own, on a small pool of threads.
//
// A block is compressed from a reset zlib state primed with the input that precedes it (its
// dictionary) and ends with a sync flush, or, as the last block, finishes the stream. The
// compressed blocks, put one after the other, are one ordinary raw deflate stream, and a
// block's bytes depend only on its dictionary, its data and whether it is the last: never
// on the thread that compressed it.
#pragma once

#include "platform/JobPool.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zpack {

// zlib's parameters, the same for every block of a stream.
struct TDeflateParameters {
    int Level = Z_DEFAULT_COMPRESSION;
    int WindowBits = -15;
    int MemLevel = 8;
    int Strategy = Z_DEFAULT_STRATEGY;
    // zlib's allocator for the pool's states; zlib's own when null.
    alloc_func Alloc = nullptr;
    free_func Free = nullptr;
    voidpf Opaque = nullptr;
};

// One block of input and, once compressed, its output.
struct TDeflateBlock {
    // The dictionary, then the data.
    std::unique_ptr<std::uint8_t[]> Input;
    std::int32_t DictionarySize = 0;
    std::int32_t DataSize = 0;
    bool Last = false;

    std::unique_ptr<std::uint8_t[]> Output;
    std::size_t OutputCapacity = 0;
    std::size_t OutputSize = 0;
    // zlib's result: negative when the block could not be compressed.
    int Result = Z_OK;

    // How much of the output the stream has passed on; the stream's own.
    std::size_t Emitted = 0;

    std::uint8_t* Data() { return Input.get() + DictionarySize; }
};

// A zlib deflate state for one thread at a time, made on first use.
class TBlockDeflater {
public:
    explicit TBlockDeflater(const TDeflateParameters& parameters) : parameters_(parameters) {}
    ~TBlockDeflater();
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;

    // Compresses block.Data() into block.Output (grown when needed) and returns zlib's code:
    // Z_OK, or a negative code when zlib or the memory failed.
    int Compress(TDeflateBlock& block) noexcept;

private:
    TDeflateParameters parameters_;
    z_stream stream_{};
    bool ready_ = false;
};

// Compresses submitted blocks on up to `threads` threads, at most `blocks` of them in flight
// (submitted and not yet released), and gives them back in the order submitted. Used by one
// thread, the stream's; the workers only ever touch the blocks handed to them.
//
// When no thread can be started, Submit() compresses on the calling thread: the bytes are
// the same, only slower.
class TDeflateBlockPool {
public:
    TDeflateBlockPool(const TDeflateParameters& parameters, std::int32_t threads, std::int32_t blocks,
                      std::int32_t blockSize, std::int32_t dictionarySize);
    // Drops the queued blocks, waits for those being compressed (one block's time at most)
    // and joins the threads.
    ~TDeflateBlockPool() = default;
    TDeflateBlockPool(const TDeflateBlockPool&) = delete;
    TDeflateBlockPool& operator=(const TDeflateBlockPool&) = delete;

    // Every block is in flight: the oldest must be released before another is prepared.
    bool Full() const { return pool_.Full(); }
    bool Empty() const { return pool_.Empty(); }

    // Takes a free block to fill, primed with a copy of the dictionary. Not when Full().
    TDeflateBlock& Prepare(const std::uint8_t* dictionary, std::int32_t size);
    // The block taken by Prepare(), until it is submitted.
    TDeflateBlock& Filling() { return blocks_[pool_.FillingSlot()]; }
    // Queues the filling block for compression.
    void Submit(bool last);

    // The oldest block in flight. Not when Empty().
    TDeflateBlock& Oldest() { return blocks_[pool_.OldestSlot()]; }
    // True when the oldest block is compressed (or failed); WaitOldest() waits for it.
    bool OldestDone() { return pool_.OldestDone(); }
    void WaitOldest() { pool_.WaitOldest(); }
    // Frees the oldest block for reuse.
    void ReleaseOldest() { pool_.ReleaseOldest(); }

    // Threads running (0: blocks are compressed by Submit()).
    std::size_t ThreadCount() const { return pool_.ThreadCount(); }

private:
    TDeflateParameters parameters_;
    std::int32_t blockSize_;
    std::int32_t dictionarySize_;
    std::vector<TDeflateBlock> blocks_;
    // Last: its workers are joined before the blocks go.
    TJobPool pool_;
};

} // namespace zpack
