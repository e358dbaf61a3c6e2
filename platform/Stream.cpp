/*
 * Builds the common stream operations on the virtual Read, Write and Seek of a derived class.
 * ReadBuffer and WriteBuffer turn a short transfer into an exception. CopyFrom moves its chunks
 * through them, so a source that ends early stops the copy with what was already written left in
 * place.
 */
#include "platform/Stream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <memory>

namespace zpack {

std::int64_t TStream::Size()
{
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    // Without this, asking for the size would leave the stream at its end.
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, std::int32_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(kStreamReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(kStreamWriteError);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const std::int64_t total = count;
    const auto bufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(count, kCopyChunk));
    // An empty source makes bufferSize 0; the buffer still gets one byte.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::max(bufferSize, 1));
    while (count > 0) {
        // For 100000 bytes the chunks are 61440, then 38560.
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, bufferSize));
        source.ReadBuffer(buffer.get(), chunk);
        WriteBuffer(buffer.get(), chunk);
        count -= chunk;
    }
    return total;
}

} // namespace zpack
