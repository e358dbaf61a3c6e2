// Raw deflate compression as a write-only stream over zlib.
#pragma once

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "zip/ZipDeflateBlocks.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zpack {

// A zlib call that returned a negative code; ErrorCode is that code (0 for a misuse of the
// stream itself).
class EZLibError : public Exception {
public:
    EZLibError(std::int32_t code, const std::string& message) : Exception(message), errorCode_(code) {}
    const char* ClassName() const noexcept override { return "EZLibError"; }
    std::int32_t ErrorCode() const { return errorCode_; }

private:
    std::int32_t errorCode_;
};

ZPACK_DECLARE_EXCEPTION(EZCompressionError, EZLibError);

// The message of a compression error, by zlib code: -1 "File error" ... -6 "Incompatible
// version"; empty for any other code.
std::string ZLibErrorMessage(std::int32_t code);
// Returns code when it is zero or more (Z_STREAM_END included); raises EZCompressionError
// with ZLibErrorMessage(code) for a negative one.
std::int32_t CheckZLibResult(std::int32_t code);

inline constexpr const char* kInvalidZStreamOperation = "Invalid ZStream operation!";

// The zlib state and the output buffer shared by zlib streams. The destination is never owned.
class TCustomZStream : public TStream {
public:
    static constexpr std::int32_t kBufferSize = 65536;

    TCustomZStream(const TCustomZStream&) = delete;
    TCustomZStream& operator=(const TCustomZStream&) = delete;

    // Called after each full output block has reached the destination.
    std::function<void(TCustomZStream&)> OnProgress;

protected:
    // Records destination.Position().
    explicit TCustomZStream(TStream& destination);

    // Calls OnProgress when one is set.
    virtual void Progress();
    // Points zlib's output at the whole buffer.
    void ResetOutput();

    TStream& destination_;
    // Where the destination stands after the bytes written to it so far.
    std::int64_t destinationPosition_;
    z_stream zStream_{};
    // Part of the object: a compression stream needs no allocation of its own besides zlib's.
    std::array<std::uint8_t, kBufferSize> buffer_;
};

// Compresses what is written to it into raw deflate (with windowBits -15: no zlib header,
// no Adler-32; exactly the data of ZIP method 8) and writes it to the destination: during
// Write only in whole blocks of kBufferSize bytes, the rest when finished.
//
// Raw deflate input longer than one block is cut into blocks (at levels 1 to 9; level 0
// keeps one stream). The first block is compressed as it arrives; each later one on its
// own, primed with the 32 KiB of input before it (the window) and, like every block but the
// last, ended with a sync flush. With more than one thread the later blocks are compressed
// on a pool of worker threads, at most 2 × threads + 2 blocks in flight, and their output is
// written in order on the caller's thread, which alone raises progress and failures.
//
// A block is kBlockSize bytes, unless ExpectInput() announced more than two minimum blocks
// of input: that input is cut into an even number of equal blocks of at most kBlockSize, so
// that two threads share even a small item evenly, and with more than one thread the first
// block goes to the pool as well. The bytes depend on the input and the announced size only:
// the same for any number of threads, and for input of up to one block the bytes of zlib in
// one call.
class TZCompressionStream : public TCustomZStream {
public:
    // The block: large enough that priming and flushing cost under 1 % of the time and
    // 0.05 % of the size, small enough that the blocks in flight stay a few MiB.
    static constexpr std::int32_t kBlockSize = 512 * 1024;
    // The smallest block ExpectInput() cuts into: smaller ones would cost more in priming
    // than a second thread gains.
    static constexpr std::int32_t kMinBlockSize = 128 * 1024;
    // More threads than this are never started: they would only hold more memory.
    static constexpr std::int32_t kMaxThreads = 8;

    // levelIndex 0..3 selects zlib level 0, 1, Z_DEFAULT_COMPRESSION, 9; strategyIndex 0..4
    // selects Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED. An index out of
    // range, or a refusal of deflateInit2, raises EZCompressionError. threads: see
    // DeflateThreadCount. No thread is started for input of up to one block.
    TZCompressionStream(TStream& destination, std::uint8_t levelIndex, int windowBits, int memLevel,
                        std::uint8_t strategyIndex, std::int32_t threads = 0);
    // Finishes when Finish() has not run, and swallows its failure: call Finish() to see it.
    ~TZCompressionStream() override;

    // Announces the input's size before the first write; the input may still turn out longer
    // or shorter. Sets the block size (see above) and, with more than one thread and more than
    // one block to come, sends the first block to the pool too. Ignored after a write.
    void ExpectInput(std::int64_t size);

    // Writes the rest of the compressed data to the destination (with WriteBuffer) and
    // releases zlib's state and the threads, which happens even when the writing fails. Runs
    // once; later calls do nothing. Raises EZCompressionError or EWriteError (or what the
    // destination raises). No progress notification. After a short write during Write the
    // buffer is still full, so finishing then raises EZCompressionError -5 "Buffer error".
    // After a failure of a progress notification (a cancel) it still writes a complete
    // stream of the input taken; the blocks in flight then bound its work.
    void Finish();

    // Raises EZCompressionError(0, "Invalid ZStream operation!").
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Returns count, or, when the destination took less than a whole block, the count of
    // input taken up to there (the rest is dropped and the destination's position moved back
    // by what it took). Raises EZCompressionError when deflate fails, on this thread or for
    // an earlier block on a worker.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Seek(0, soCurrent) returns the number of input bytes consumed so far; any other seek
    // (and so the inherited Size) raises EZCompressionError(0, "Invalid ZStream operation!").
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

protected:
    // How the blocks after the first are compressed; a test may change the allocator before
    // the first write.
    TDeflateParameters blockParameters_;

private:
    bool Pooled() const { return pool_ != nullptr; }
    // Input bytes taken into the current block.
    std::int64_t BlockFill() const { return totalIn_ - blockStart_; }
    // The block size for an input of this many bytes.
    static std::int32_t BlockSizeFor(std::int64_t size);
    void CheckUsable() const;
    void KeepTail(const std::uint8_t* data, std::int32_t count);
    // Deflates count bytes of the current block here; false after a short write (zlib's
    // total_in then tells what it took).
    bool StreamInput(const std::uint8_t* data, std::int32_t count);
    // Ends the current, full block and starts the next; false after a short write.
    bool NextBlock();
    // Ends the block holding the last announced byte and passes on all output but the empty
    // last block; false after a short write.
    bool EndAnnounced();
    // Ends the block this thread compresses with a sync flush, into flushOutput_.
    void FlushStreamedBlock();
    bool StartBlock(bool finishing);
    // The pool for blocks of blockSize_ bytes.
    void StartPool();
    // Passes on what is ready: the rest of a flush, then each compressed block in order.
    bool EmitReady(bool finishing);
    bool EmitOldestBlock(bool finishing);
    // Appends bytes[emitted..size) to the output buffer, writing each buffer that fills.
    bool Emit(const std::uint8_t* bytes, std::size_t size, std::size_t& emitted, bool finishing);
    // The output buffer is full: during the copy it leaves with Write and a progress
    // notification, while finishing with WriteBuffer.
    bool EmitBuffer(bool finishing);
    // Writes a whole block (kBufferSize bytes of data) with the destination's Write; false
    // when it took less.
    bool WriteFullBlock(const std::uint8_t* data);
    // Writes the first count bytes of the buffer with WriteBuffer and empties it.
    void WriteRest(std::int32_t count);
    void Release() noexcept;

    std::int32_t threads_;
    // Raw deflate: the input is cut into blocks.
    bool split_;
    std::int32_t dictionarySize_;
    std::int32_t blockSize_ = kBlockSize;
    // The input's size as announced when it is cut into blocks by it, or -1.
    std::int64_t announced_ = -1;
    // Input bytes consumed, and the offset of the current block among them.
    std::int64_t totalIn_ = 0;
    std::int64_t blockStart_ = 0;
    // The current block is full and flushed; the next one has not begun.
    bool blockEnded_ = false;
    // The dictionary of the next block: the last tailSize_ bytes of input (dictionarySize_,
    // or fewer when a block ended early on less input than that).
    std::unique_ptr<std::uint8_t[]> tail_;
    std::int32_t tailSize_ = 0;
    // Output of a sync flush here, and how much of it has been passed on.
    std::unique_ptr<std::uint8_t[]> flushOutput_;
    std::size_t flushSize_ = 0;
    std::size_t flushEmitted_ = 0;
    std::unique_ptr<TDeflateBlockPool> pool_;
    bool finished_ = false;
    // The output buffer could not be written: nothing more can leave.
    bool stuck_ = false;
    // zlib's code once a block failed on a worker.
    std::int32_t failure_ = 0;
};

// The threads a compression stream uses for a request: the request itself, or one per core
// (std::thread::hardware_concurrency) for 0 or less, never more than kMaxThreads.
std::int32_t DeflateThreadCount(std::int32_t requested);

} // namespace zpack
