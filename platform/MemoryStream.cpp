/*
 * Keeps the stream's bytes in one vector, with a single position shared by reading and writing.
 * Seek stores whatever position it computes, unchecked, so the limits are applied later: Read
 * gives 0 at or past the end, and Write refuses a negative position and grows the vector when
 * needed.
 */
#include "platform/MemoryStream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cstring>

namespace zpack {

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count)
{
    const auto size = static_cast<std::int64_t>(data_.size());
    if (count <= 0 || position_ >= size)
        return 0;
    // With 10 bytes held, position 8 and count 5, n is 2.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0 || position_ < 0)
        return 0;
    const std::int64_t end = position_ + count;
    // The resize zero-fills a gap: 3 bytes held and 2 written at position 5 give size 7.
    if (end > static_cast<std::int64_t>(data_.size()))
        data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = static_cast<std::int64_t>(data_.size()) + offset; break;
    }
    return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    data_.resize(static_cast<size_t>(newSize));
    if (position_ > newSize)
        position_ = newSize;
}

void TMemoryStream::Clear()
{
    data_.clear();
    position_ = 0;
}

} // namespace zpack
