#include "zip/ZipZLib.h"

#include "zip/ZipZLibMemory.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <thread>

namespace zpack {

namespace {

constexpr std::array<int, 4> kZLibLevels = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                            Z_BEST_COMPRESSION};
constexpr std::array<int, 5> kZLibStrategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                                Z_FIXED};

// Blocks in flight: while every thread compresses one, as many wait queued, so that a
// thread that finishes finds work although the writing thread, which fills and writes
// the blocks, has not had the processor for a while; and one more is being filled. Never
// more than kMaxBlocksInFlight, the bound of the memory (about 1 MiB of input and output
// each).
constexpr std::int32_t kMaxBlocksInFlight = 12;

std::int32_t BlocksInFlight(std::int32_t threads)
{
    return std::min(2 * threads + 2, kMaxBlocksInFlight);
}

// Runs an action when the scope is left, whichever way it is left.
class TReleaseGuard {
public:
    explicit TReleaseGuard(std::function<void()> action) : action_(std::move(action)) {}
    ~TReleaseGuard() { action_(); }
    TReleaseGuard(const TReleaseGuard&) = delete;
    TReleaseGuard& operator=(const TReleaseGuard&) = delete;

private:
    std::function<void()> action_;
};

// Counts what zlib took of the input as consumed and makes zlib let go of it, when the
// scope is left.
class TInputScope {
public:
    TInputScope(z_stream& stream, std::int64_t& totalIn) : stream_(stream), totalIn_(totalIn), before_(stream.total_in)
    {
    }
    ~TInputScope()
    {
        totalIn_ += static_cast<std::int64_t>(stream_.total_in - before_);
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
    }
    TInputScope(const TInputScope&) = delete;
    TInputScope& operator=(const TInputScope&) = delete;

private:
    z_stream& stream_;
    std::int64_t& totalIn_;
    uLong before_;
};

} // namespace

std::string ZLibErrorMessage(std::int32_t code)
{
    switch (code) {
    case Z_ERRNO: return "File error";
    case Z_STREAM_ERROR: return "Stream error";
    case Z_DATA_ERROR: return "Data error";
    case Z_MEM_ERROR: return "Insufficient memory";
    case Z_BUF_ERROR: return "Buffer error";
    case Z_VERSION_ERROR: return "Incompatible version";
    default: return {};
    }
}

std::int32_t CheckZLibResult(std::int32_t code)
{
    if (code < 0)
        throw EZCompressionError(code, ZLibErrorMessage(code));
    return code;
}

TCustomZStream::TCustomZStream(TStream& destination)
    : destination_(destination), destinationPosition_(destination.Position())
{
}

void TCustomZStream::Progress()
{
    if (OnProgress)
        OnProgress(*this);
}

void TCustomZStream::ResetOutput()
{
    zStream_.next_out = buffer_.data();
    zStream_.avail_out = kBufferSize;
}

std::int32_t DeflateThreadCount(std::int32_t requested)
{
    if (requested <= 0) {
        // Asked once: glibc reads it from /sys on every call, and the writer asks per item.
        static const unsigned cores = std::thread::hardware_concurrency();
        requested = static_cast<std::int32_t>(std::min<unsigned>(std::max(cores, 1u), TZCompressionStream::kMaxThreads));
    }
    return std::clamp(requested, 1, TZCompressionStream::kMaxThreads);
}

TZCompressionStream::TZCompressionStream(TStream& destination, std::uint8_t levelIndex, int windowBits,
                                         int memLevel, std::uint8_t strategyIndex, std::int32_t threads)
    : TCustomZStream(destination), threads_(DeflateThreadCount(threads)), split_(false), dictionarySize_(0)
{
    // zlib would say the same of a level or strategy it does not know.
    if (levelIndex >= kZLibLevels.size() || strategyIndex >= kZLibStrategies.size())
        CheckZLibResult(Z_STREAM_ERROR);
    ResetOutput();
    zStream_.zalloc = KeptZAlloc;
    zStream_.zfree = KeptZFree;
    // A refusal leaves no zlib state behind, and the throw keeps the destructor from
    // finishing a stream that never started.
    CheckZLibResult(deflateInit2(&zStream_, kZLibLevels[levelIndex], Z_DEFLATED, windowBits, memLevel,
                                 kZLibStrategies[strategyIndex]));
    blockParameters_.Level = kZLibLevels[levelIndex];
    blockParameters_.WindowBits = windowBits;
    blockParameters_.MemLevel = memLevel;
    blockParameters_.Strategy = kZLibStrategies[strategyIndex];
    // Blocks need raw deflate (a zlib or gzip header would start each block again), and
    // level 0's stored blocks follow the buffers' sizes, so it keeps one stream.
    split_ = windowBits < 0 && kZLibLevels[levelIndex] != Z_NO_COMPRESSION;
    dictionarySize_ = 1 << -windowBits;
}

TZCompressionStream::~TZCompressionStream()
{
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; whoever needs the outcome calls Finish() first.
    }
}

std::int32_t TZCompressionStream::BlockSizeFor(std::int64_t size)
{
    if (size <= 2 * std::int64_t{kMinBlockSize})
        return kBlockSize; // one block, or one and a bit: zlib in one call as far as it goes
    std::int64_t blocks = (size + kBlockSize - 1) / kBlockSize;
    blocks += blocks % 2;
    return static_cast<std::int32_t>((size + blocks - 1) / blocks);
}

void TZCompressionStream::ExpectInput(std::int64_t size)
{
    if (!split_ || totalIn_ > 0 || pool_ || finished_)
        return;
    blockSize_ = BlockSizeFor(size);
    if (size <= blockSize_)
        return; // one block: zlib in one call
    announced_ = size;
    if (threads_ > 1) {
        // The first block waits in the pool like every other, so that the second one can be
        // filled while it is compressed; it has no dictionary.
        StartPool();
        pool_->Prepare(nullptr, 0);
    }
}

std::int32_t TZCompressionStream::Read(void*, std::int32_t)
{
    throw EZCompressionError(0, kInvalidZStreamOperation);
}

std::int64_t TZCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == TSeekOrigin::soCurrent)
        return totalIn_;
    throw EZCompressionError(0, kInvalidZStreamOperation);
}

void TZCompressionStream::CheckUsable() const
{
    // As zlib answers a call on a released state, or with no room left for output.
    if (finished_)
        CheckZLibResult(Z_STREAM_ERROR);
    if (failure_ != 0)
        CheckZLibResult(failure_);
    if (stuck_)
        CheckZLibResult(Z_BUF_ERROR);
}

std::int32_t TZCompressionStream::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    CheckUsable();
    if (!EmitReady(false))
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::int32_t taken = 0;
    while (taken < count) {
        std::int32_t piece = count - taken;
        if (split_) {
            // A full block ends only now: only input after it tells that it is not the last.
            if ((BlockFill() == blockSize_ || blockEnded_) && !NextBlock())
                return taken;
            piece = static_cast<std::int32_t>(std::min<std::int64_t>(piece, blockSize_ - BlockFill()));
            KeepTail(bytes + taken, piece);
        }
        if (Pooled()) {
            TDeflateBlock& block = pool_->Filling();
            std::memcpy(block.Data() + block.DataSize, bytes + taken, static_cast<std::size_t>(piece));
            block.DataSize += piece;
            totalIn_ += piece;
        } else {
            const std::int64_t before = totalIn_;
            if (!StreamInput(bytes + taken, piece))
                return taken + static_cast<std::int32_t>(totalIn_ - before);
        }
        taken += piece;
        if (totalIn_ == announced_ && !EndAnnounced())
            return taken;
    }
    return count;
}

bool TZCompressionStream::EndAnnounced()
{
    // The input is complete as announced: its last block ends now, with a sync flush, and
    // its output leaves during the copy like all before it, with its progress notifications,
    // so that the copy sees its cancels and short writes as with one stream. Finishing then
    // adds only an empty last block. Should more input come, it follows the input so far as
    // its dictionary: KeepTail() has it only when the block is full.
    const bool shortBlock = BlockFill() < blockSize_;
    if (shortBlock && !tail_)
        tail_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(dictionarySize_));
    if (Pooled()) {
        TDeflateBlock& block = pool_->Filling();
        if (shortBlock) {
            const std::int32_t history = block.DictionarySize + block.DataSize;
            tailSize_ = std::min(history, dictionarySize_);
            std::memcpy(tail_.get(), block.Input.get() + (history - tailSize_), static_cast<std::size_t>(tailSize_));
        }
        pool_->Submit(false);
        blockEnded_ = true;
    } else {
        FlushStreamedBlock();
        blockEnded_ = true;
        if (shortBlock) {
            uInt length = static_cast<uInt>(dictionarySize_);
            CheckZLibResult(deflateGetDictionary(&zStream_, tail_.get(), &length));
            tailSize_ = static_cast<std::int32_t>(length);
        }
    }
    if (!EmitReady(false))
        return false;
    while (Pooled() && !pool_->Empty()) {
        pool_->WaitOldest();
        if (!EmitOldestBlock(false))
            return false;
    }
    return true;
}

void TZCompressionStream::KeepTail(const std::uint8_t* data, std::int32_t count)
{
    const std::int64_t start = BlockFill();
    const std::int64_t tailStart = blockSize_ - dictionarySize_;
    const std::int64_t from = std::max(start, tailStart);
    const std::int64_t to = start + count;
    if (to <= from)
        return;
    if (!tail_)
        tail_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(dictionarySize_));
    std::memcpy(tail_.get() + (from - tailStart), data + (from - start), static_cast<std::size_t>(to - from));
    tailSize_ = dictionarySize_;
}

bool TZCompressionStream::StreamInput(const std::uint8_t* data, std::int32_t count)
{
    // zlib never writes through next_in; the pointer is only non-const in its C interface.
    zStream_.next_in = const_cast<Bytef*>(data);
    zStream_.avail_in = static_cast<uInt>(count);
    // However this ends (a short write, a failure, a cancel from a progress notification),
    // what zlib took counts as consumed, and zlib lets go of the caller's bytes.
    const TInputScope scope(zStream_, totalIn_);
    // zlib's own loop shape: deflate runs again as long as it fills the buffer, and each full
    // buffer leaves as one block. Output short of a block waits for the next write.
    for (;;) {
        CheckZLibResult(deflate(&zStream_, Z_NO_FLUSH));
        if (zStream_.avail_out != 0) {
            // deflate leaves room in the output only once it has taken all the input.
            assert(zStream_.avail_in == 0);
            return true;
        }
        if (!EmitBuffer(false))
            return false;
        // Input all taken as the buffer filled: what zlib still holds comes out with the next
        // call, so deflate is never asked to run without input here.
        if (zStream_.avail_in == 0)
            return true;
    }
}

bool TZCompressionStream::NextBlock()
{
    if (!blockEnded_) {
        if (Pooled())
            pool_->Submit(false);
        else
            FlushStreamedBlock();
        // Marked before anything is passed on, so that a cancel there ends no block twice.
        blockEnded_ = true;
    }
    return EmitReady(false) && StartBlock(false);
}

void TZCompressionStream::FlushStreamedBlock()
{
    // zlib's output of a sync flush lies below 4 bytes per symbol of the block being ended
    // plus what it still held (its pending buffer): this is four times that. The whole
    // flush thus ends in one call, as on a worker, where a second call would add an empty
    // block of its own.
    const std::size_t capacity = std::size_t{1} << (blockParameters_.MemLevel + 10);
    if (!flushOutput_)
        flushOutput_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    Bytef* const bufferNext = zStream_.next_out;
    const uInt bufferAvail = zStream_.avail_out;
    zStream_.next_in = nullptr;
    zStream_.avail_in = 0;
    zStream_.next_out = flushOutput_.get();
    zStream_.avail_out = static_cast<uInt>(capacity);
    const int result = deflate(&zStream_, Z_SYNC_FLUSH);
    const std::size_t size = capacity - zStream_.avail_out;
    zStream_.next_out = bufferNext;
    zStream_.avail_out = bufferAvail;
    CheckZLibResult(result);
    if (size == capacity)
        CheckZLibResult(Z_BUF_ERROR);
    flushSize_ = size;
    flushEmitted_ = 0;
}

bool TZCompressionStream::StartBlock(bool finishing)
{
    if (threads_ == 1) {
        // One thread: every block goes through the stream's own zlib state, with no copy.
        CheckZLibResult(deflateReset(&zStream_));
        CheckZLibResult(deflateSetDictionary(&zStream_, tail_.get(), static_cast<uInt>(tailSize_)));
    } else {
        if (!pool_)
            StartPool();
        if (pool_->Full()) {
            pool_->WaitOldest();
            if (!EmitOldestBlock(finishing))
                return false;
        }
        pool_->Prepare(tail_.get(), tailSize_);
    }
    blockStart_ = totalIn_; // a block ended early, at the announced size, may be short
    blockEnded_ = false;
    return true;
}

void TZCompressionStream::StartPool()
{
    pool_ = std::make_unique<TDeflateBlockPool>(blockParameters_, threads_, BlocksInFlight(threads_), blockSize_,
                                                dictionarySize_);
}

bool TZCompressionStream::EmitReady(bool finishing)
{
    if (flushEmitted_ < flushSize_ && !Emit(flushOutput_.get(), flushSize_, flushEmitted_, finishing))
        return false;
    while (Pooled() && !pool_->Empty() && pool_->OldestDone()) {
        if (!EmitOldestBlock(finishing))
            return false;
    }
    return true;
}

bool TZCompressionStream::EmitOldestBlock(bool finishing)
{
    TDeflateBlock& block = pool_->Oldest();
    if (block.Result < 0) {
        // A worker's failure is this stream's, raised here on the caller's thread.
        failure_ = block.Result;
        CheckZLibResult(failure_);
    }
    if (!Emit(block.Output.get(), block.OutputSize, block.Emitted, finishing))
        return false;
    pool_->ReleaseOldest();
    return true;
}

bool TZCompressionStream::Emit(const std::uint8_t* bytes, std::size_t size, std::size_t& emitted, bool finishing)
{
    while (emitted < size) {
        // A whole block straight from the bytes when nothing waits in the buffer: no copy.
        if (zStream_.avail_out == kBufferSize && size - emitted >= kBufferSize) {
            if (finishing) {
                destination_.WriteBuffer(bytes + emitted, kBufferSize);
                destinationPosition_ += kBufferSize;
            } else if (!WriteFullBlock(bytes + emitted)) {
                return false;
            }
            emitted += kBufferSize;
            if (!finishing)
                Progress();
            continue;
        }
        const std::size_t count = std::min<std::size_t>(zStream_.avail_out, size - emitted);
        std::memcpy(zStream_.next_out, bytes + emitted, count);
        zStream_.next_out += count;
        zStream_.avail_out -= static_cast<uInt>(count);
        emitted += count;
        if (zStream_.avail_out == 0 && !EmitBuffer(finishing))
            return false;
    }
    return true;
}

bool TZCompressionStream::EmitBuffer(bool finishing)
{
    if (finishing) {
        WriteRest(kBufferSize);
        return true;
    }
    if (!WriteFullBlock(buffer_.data()))
        return false;
    ResetOutput();
    Progress();
    return true;
}

bool TZCompressionStream::WriteFullBlock(const std::uint8_t* data)
{
    // Stuck until the destination has taken the whole block, however this ends.
    stuck_ = true;
    const std::int32_t accepted = destination_.Write(data, kBufferSize);
    destinationPosition_ += accepted;
    if (accepted == kBufferSize) {
        stuck_ = false;
        return true;
    }
    // Take back the part of the block that got through, so that the destination ends with
    // whole blocks only.
    destinationPosition_ = destination_.Seek(-static_cast<std::int64_t>(accepted), TSeekOrigin::soCurrent);
    return false;
}

void TZCompressionStream::WriteRest(std::int32_t count)
{
    destination_.WriteBuffer(buffer_.data(), count);
    destinationPosition_ += count;
    ResetOutput();
}

void TZCompressionStream::Release() noexcept
{
    // Waits for a block a worker is compressing, drops the queued ones, joins the threads.
    pool_.reset();
    deflateEnd(&zStream_); // its result tells nothing we could act on
}

void TZCompressionStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    const TReleaseGuard release([this] { Release(); });
    // As zlib would answer: after a short write the buffer is still full.
    if (stuck_)
        CheckZLibResult(Z_BUF_ERROR);
    if (failure_ != 0)
        CheckZLibResult(failure_);
    EmitReady(true);
    if (split_ && blockEnded_)
        StartBlock(true); // an empty last block, after a cancel at the end of a full one
    if (Pooled()) {
        pool_->Submit(true);
        while (!pool_->Empty()) {
            pool_->WaitOldest();
            EmitOldestBlock(true);
        }
    } else {
        zStream_.next_in = nullptr;
        zStream_.avail_in = 0;
        int result = CheckZLibResult(deflate(&zStream_, Z_FINISH));
        while (result != Z_STREAM_END) {
            WriteRest(static_cast<std::int32_t>(kBufferSize - zStream_.avail_out));
            result = CheckZLibResult(deflate(&zStream_, Z_FINISH));
        }
    }
    const auto filled = static_cast<std::int32_t>(kBufferSize - zStream_.avail_out);
    if (filled > 0)
        WriteRest(filled);
}

} // namespace zpack
