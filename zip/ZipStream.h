// The item adapter: the archive stream as seen by one item's compressed data.
#pragma once

#include "platform/Stream.h"

#include <cstdint>

namespace zpack {

// A window onto a stream it does not own (the archive), starting at the owner's position at
// construction (the item's first data byte) and size bytes long. It keeps a position of its
// own that Seek moves without ever touching the owner. Writes go straight to the owner at
// the owner's current position, whatever the adapter's position; reads position the owner at
// start + position first and stop at size. SetSize is the base's (it raises).
class TZipItemStream : public TStream {
public:
    TZipItemStream(TStream& owner, std::int64_t size);

    // The count the owner took; it advances the adapter's position.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // At most size - position bytes (none at or past size); the count read.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Moves the adapter's position only, with no bounds check; returns it.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // The size given at construction.
    std::int64_t Size() override { return size_; }

private:
    TStream& owner_;
    std::int64_t size_;
    std::int64_t start_;
    std::int64_t position_ = 0;
};

} // namespace zpack
