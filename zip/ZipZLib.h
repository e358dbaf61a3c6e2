// Raw deflate compression as a write-only stream over zlib.
#pragma once

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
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
class TZCompressionStream : public TCustomZStream {
public:
    // levelIndex 0..3 selects zlib level 0, 1, Z_DEFAULT_COMPRESSION, 9; strategyIndex 0..4
    // selects Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED. An index out of
    // range, or a refusal of deflateInit2, raises EZCompressionError.
    TZCompressionStream(TStream& destination, std::uint8_t levelIndex, int windowBits, int memLevel,
                        std::uint8_t strategyIndex);
    // Finishes when Finish() has not run, and swallows its failure: call Finish() to see it.
    ~TZCompressionStream() override;

    // Writes the rest of the compressed data to the destination (with WriteBuffer) and
    // releases zlib's state, which happens even when the writing fails. Runs once; later
    // calls do nothing. Raises EZCompressionError or EWriteError (or what the destination
    // raises). No progress notification. After a short write during Write the buffer is still
    // full, so finishing then raises EZCompressionError -5 "Buffer error".
    void Finish();

    // Raises EZCompressionError(0, "Invalid ZStream operation!").
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Returns count, or, when the destination took less than a whole block, count minus the
    // input zlib had not consumed yet (that input is dropped and the destination's position
    // moved back by what it took). Raises EZCompressionError when deflate fails.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Seek(0, soCurrent) returns the number of input bytes consumed so far; any other seek
    // (and so the inherited Size) raises EZCompressionError(0, "Invalid ZStream operation!").
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    // Writes the whole buffer with the destination's Write; false when it took less.
    bool WriteFullBlock();

    bool finished_ = false;
};

} // namespace zpack
