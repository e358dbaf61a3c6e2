// The byte-stream abstraction that the ZIP writer, the package copy and the adapters work on.
#pragma once

#include <cstdint>

namespace zpack {

enum class TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
    // Largest chunk that CopyFrom moves at once.
    static constexpr std::int32_t kCopyChunk = 61440;

    virtual ~TStream() = default;

    // Returns the number of bytes read: 0 at the end or when the read fails.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    // Returns the number of bytes written: 0 when the write fails.
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    // By default found by seeking to the end and back.
    virtual std::int64_t Size();
    // Cuts or extends the stream. The base class cannot: it raises EStreamError.
    virtual void SetSize(std::int64_t newSize);

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Exactly count bytes, or EReadError "Stream read error".
    void ReadBuffer(void* buffer, std::int32_t count);
    // Exactly count bytes, or EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, std::int32_t count);

    // Copies count bytes from source's position in chunks of at most kCopyChunk bytes,
    // through source.ReadBuffer and this->WriteBuffer. Count 0 rewinds source to 0 and
    // copies its whole Size. Returns the count copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

protected:
    TStream() = default;
    TStream(const TStream&) = default;
    TStream& operator=(const TStream&) = default;
};

} // namespace zpack
