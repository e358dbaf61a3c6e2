/*
 * Turns blocks of input into raw deflate pieces, and manages the slots that carry them between the
 * stream's thread and the workers. Prepare readies a free slot, the caller adds data and its size,
 * and Submit queues it; a worker then runs Compress and leaves zlib's code in the block's Result.
 * Slots keep their buffers and deflaters keep their zlib state from one block to the next, so each
 * use must first clear what the last one left.
 */
#include "zip/ZipDeflateBlocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace zpack {

namespace {

// Makes room for more output, keeping what is there.
bool GrowOutput(TDeflateBlock& block, std::size_t capacity) noexcept
{
    // The old buffer is replaced only after the copy, so a failed allocation leaves the block
    // intact; the exception is caught here because Compress is noexcept.
    try {
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (block.OutputSize > 0)
            std::memcpy(grown.get(), block.Output.get(), block.OutputSize);
        block.Output = std::move(grown);
        block.OutputCapacity = capacity;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

TBlockDeflater::~TBlockDeflater()
{
    if (ready_)
        deflateEnd(&stream_);
}

int TBlockDeflater::Compress(TDeflateBlock& block) noexcept
{
    // After a failed initialisation ready_ stays false, so the next block tries again and the
    // destructor skips deflateEnd.
    if (!ready_) {
        stream_.zalloc = parameters_.Alloc;
        stream_.zfree = parameters_.Free;
        stream_.opaque = parameters_.Opaque;
        const int result = deflateInit2(&stream_, parameters_.Level, Z_DEFLATED, parameters_.WindowBits,
                                        parameters_.MemLevel, parameters_.Strategy);
        if (result != Z_OK)
            return result < 0 ? result : Z_STREAM_ERROR;
        ready_ = true;
    }
    // Drops the previous block's history, which would otherwise influence this block's bytes.
    int result = deflateReset(&stream_);
    if (result == Z_OK && block.DictionarySize > 0)
        result = deflateSetDictionary(&stream_, block.Input.get(), static_cast<uInt>(block.DictionarySize));
    if (result != Z_OK)
        return result;

    // deflateBound covers the worst case of this data, so the flush ends within the first
    // call: a flush cut short by a full output would add a second empty block, and the bytes
    // would then depend on the buffer's size.
    const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(block.DataSize)) + 64;
    if (block.OutputCapacity < bound && !GrowOutput(block, bound))
        return Z_MEM_ERROR;
    block.OutputSize = 0;
    stream_.next_in = block.Data();
    stream_.avail_in = static_cast<uInt>(block.DataSize);
    const int flush = block.Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        // Set again on each pass, because growing moves the buffer.
        stream_.next_out = block.Output.get() + block.OutputSize;
        stream_.avail_out = static_cast<uInt>(block.OutputCapacity - block.OutputSize);
        result = deflate(&stream_, flush);
        block.OutputSize = block.OutputCapacity - stream_.avail_out;
        if (result < 0)
            return result;
        // A sync flush is complete once output space is left over; finishing is complete only at
        // Z_STREAM_END.
        if (block.Last ? result == Z_STREAM_END : stream_.avail_out != 0)
            return Z_OK;
        if (!GrowOutput(block, block.OutputCapacity * 2))
            return Z_MEM_ERROR;
    }
}

TDeflateBlockPool::TDeflateBlockPool(const TDeflateParameters& parameters, std::int32_t threads,
                                     std::int32_t blocks, std::int32_t blockSize, std::int32_t dictionarySize)
    : parameters_(parameters), blockSize_(blockSize), dictionarySize_(dictionarySize),
      blocks_(static_cast<std::size_t>(blocks)),
      pool_(threads, static_cast<std::size_t>(blocks), [this] {
          // One zlib state for each thread, kept from one block to the next.
          return [this, deflater = std::make_shared<TBlockDeflater>(parameters_)](std::size_t slot) {
              blocks_[slot].Result = deflater->Compress(blocks_[slot]);
          };
      })
{
}

TDeflateBlock& TDeflateBlockPool::Prepare(const std::uint8_t* dictionary, std::int32_t size)
{
    assert(!Full());
    TDeflateBlock& block = Filling();
    // Allocated on the slot's first use at the largest size, so later blocks fit without
    // reallocation.
    if (!block.Input)
        block.Input = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(dictionarySize_) + static_cast<std::size_t>(blockSize_));
    assert(size <= dictionarySize_);
    if (size > 0)
        std::memcpy(block.Input.get(), dictionary, static_cast<std::size_t>(size));
    block.DictionarySize = size;
    block.DataSize = 0;
    block.Last = false;
    block.OutputSize = 0;
    block.Result = Z_OK;
    block.Emitted = 0;
    return block;
}

void TDeflateBlockPool::Submit(bool last)
{
    // Set before queueing, since a worker may read the block as soon as it is submitted.
    Filling().Last = last;
    pool_.Submit();
}

} // namespace zpack
