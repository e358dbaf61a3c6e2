// The ZIP CRC-32 and a stream adapter that computes it over the bytes passing through.
#pragma once

#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>

namespace zpack {

// Runs the CRC-32 register (ZIP / IEEE 802.3, reflected polynomial 0xEDB88320) over count
// bytes and returns it. The register is neither complemented on entry nor on return: start
// from 0xFFFFFFFF and complement the final value. A count of zero or less returns reg
// unchanged. Splitting the data into consecutive pieces gives the same result.
std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::int32_t count);
// The same for any length.
std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::size_t count);

// Forwards to a stream it does not own and keeps the CRC-32 of exactly the bytes that were
// read or written through it, in the order they passed; Seek and Size forward without
// touching the register. SetSize is the base's (it raises).
class TZipCRC32Stream : public TStream {
public:
    explicit TZipCRC32Stream(TStream& wrapped) : wrapped_(wrapped) {}

    // The count the wrapped stream returns; only those bytes enter the register.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

    // The CRC-32 of the bytes so far (0 before any); reading it changes nothing.
    std::uint32_t CRC32() const { return ~register_; }

private:
    TStream& wrapped_;
    std::uint32_t register_ = 0xFFFFFFFFu;
};

} // namespace zpack
