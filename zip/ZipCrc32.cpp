#include "zip/ZipCrc32.h"

#include <zlib.h>

namespace zpack {

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return reg;
    return UpdateCRC32(reg, buffer, static_cast<std::size_t>(count));
}

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::size_t count)
{
    if (count == 0)
        return reg;
    // zlib's crc32 is the same CRC with the complements folded in: it takes and returns the
    // complemented register. Its braided loop is as fast as any table of ours would be.
    const uLong crc = crc32_z(~reg & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), count);
    return ~static_cast<std::uint32_t>(crc);
}

std::int32_t TZipCRC32Stream::Read(void* buffer, std::int32_t count)
{
    const std::int32_t done = wrapped_.Read(buffer, count);
    register_ = UpdateCRC32(register_, buffer, done);
    return done;
}

std::int32_t TZipCRC32Stream::Write(const void* buffer, std::int32_t count)
{
    const std::int32_t done = wrapped_.Write(buffer, count);
    register_ = UpdateCRC32(register_, buffer, done);
    return done;
}

std::int64_t TZipCRC32Stream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return wrapped_.Seek(offset, origin);
}

std::int64_t TZipCRC32Stream::Size()
{
    return wrapped_.Size();
}

} // namespace zpack
