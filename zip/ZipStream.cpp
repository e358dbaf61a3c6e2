#include "zip/ZipStream.h"

#include <algorithm>

namespace zpack {

TZipItemStream::TZipItemStream(TStream& owner, std::int64_t size)
    : owner_(owner), size_(size), start_(owner.Position())
{
}

std::int32_t TZipItemStream::Write(const void* buffer, std::int32_t count)
{
    // No repositioning: the compressor's output lands wherever the archive stands, so
    // writing costs one call to the owner and nothing more.
    const std::int32_t done = owner_.Write(buffer, count);
    position_ += done;
    return done;
}

std::int32_t TZipItemStream::Read(void* buffer, std::int32_t count)
{
    owner_.SetPosition(start_ + position_);
    const std::int64_t left = std::max<std::int64_t>(size_ - position_, 0);
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(count, left));
    if (wanted <= 0)
        return 0;
    const std::int32_t done = owner_.Read(buffer, wanted);
    position_ += done;
    return done;
}

std::int64_t TZipItemStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
    }
    return position_;
}

} // namespace zpack
