#include "zip/ZipZLib.h"

#include <cassert>

namespace zpack {

namespace {

constexpr std::array<int, 4> kZLibLevels = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                            Z_BEST_COMPRESSION};
constexpr std::array<int, 5> kZLibStrategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                                Z_FIXED};

// Ends the deflate state when the finishing step leaves, whichever way it leaves.
class TDeflateEndGuard {
public:
    explicit TDeflateEndGuard(z_stream& stream) : stream_(stream) {}
    ~TDeflateEndGuard() { deflateEnd(&stream_); } // its result tells nothing we could act on
    TDeflateEndGuard(const TDeflateEndGuard&) = delete;
    TDeflateEndGuard& operator=(const TDeflateEndGuard&) = delete;

private:
    z_stream& stream_;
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

TZCompressionStream::TZCompressionStream(TStream& destination, std::uint8_t levelIndex, int windowBits,
                                         int memLevel, std::uint8_t strategyIndex)
    : TCustomZStream(destination)
{
    // zlib would say the same of a level or strategy it does not know.
    if (levelIndex >= kZLibLevels.size() || strategyIndex >= kZLibStrategies.size())
        CheckZLibResult(Z_STREAM_ERROR);
    ResetOutput();
    // A refusal leaves no zlib state behind, and the throw keeps the destructor from
    // finishing a stream that never started.
    CheckZLibResult(deflateInit2(&zStream_, kZLibLevels[levelIndex], Z_DEFLATED, windowBits, memLevel,
                                 kZLibStrategies[strategyIndex]));
}

TZCompressionStream::~TZCompressionStream()
{
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; whoever needs the outcome calls Finish() first.
    }
}

std::int32_t TZCompressionStream::Read(void*, std::int32_t)
{
    throw EZCompressionError(0, kInvalidZStreamOperation);
}

std::int64_t TZCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (offset == 0 && origin == TSeekOrigin::soCurrent)
        return static_cast<std::int64_t>(zStream_.total_in);
    throw EZCompressionError(0, kInvalidZStreamOperation);
}

bool TZCompressionStream::WriteFullBlock()
{
    const std::int32_t accepted = destination_.Write(buffer_.data(), kBufferSize);
    destinationPosition_ += accepted;
    if (accepted == kBufferSize)
        return true;
    // Take back the part of the block that got through, so that the destination ends with
    // whole blocks only.
    destinationPosition_ = destination_.Seek(-static_cast<std::int64_t>(accepted), TSeekOrigin::soCurrent);
    return false;
}

std::int32_t TZCompressionStream::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    // zlib never writes through next_in; the pointer is only non-const in its C interface.
    zStream_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    zStream_.avail_in = static_cast<uInt>(count);
    // zlib's own loop shape: the caller's copy is the outer loop over the input; here deflate
    // runs again as long as it fills the buffer, and each full buffer leaves as one block.
    // Output short of a block waits in the buffer for the next write or for Finish().
    for (;;) {
        CheckZLibResult(deflate(&zStream_, Z_NO_FLUSH));
        if (zStream_.avail_out != 0) {
            // deflate leaves room in the output only once it has taken all the input.
            assert(zStream_.avail_in == 0);
            break;
        }
        if (!WriteFullBlock()) {
            const auto unconsumed = static_cast<std::int32_t>(zStream_.avail_in);
            zStream_.next_in = nullptr;
            zStream_.avail_in = 0;
            return count - unconsumed;
        }
        ResetOutput();
        Progress();
        // Input all taken as the buffer filled: what zlib still holds comes out with the next
        // call, so deflate is never asked to run without input here.
        if (zStream_.avail_in == 0)
            break;
    }
    return count;
}

void TZCompressionStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    const TDeflateEndGuard endGuard(zStream_);
    zStream_.next_in = nullptr;
    zStream_.avail_in = 0;
    int result = CheckZLibResult(deflate(&zStream_, Z_FINISH));
    while (result != Z_STREAM_END) {
        const auto filled = static_cast<std::int32_t>(kBufferSize - zStream_.avail_out);
        destination_.WriteBuffer(buffer_.data(), filled);
        destinationPosition_ += filled;
        ResetOutput();
        result = CheckZLibResult(deflate(&zStream_, Z_FINISH));
    }
    const auto filled = static_cast<std::int32_t>(kBufferSize - zStream_.avail_out);
    if (filled > 0) {
        destination_.WriteBuffer(buffer_.data(), filled);
        destinationPosition_ += filled;
    }
}

} // namespace zpack
