// A growable stream in memory.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <vector>

namespace zpack {

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Asks the vector directly, so the position is not moved as the base class's seeking would.
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;

    void Clear();
    // The pointer goes stale once a Write, SetSize or Clear changes the vector.
    const std::uint8_t* Memory() const { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    // May lie past the end of data_ after a Seek.
    std::int64_t position_ = 0;
};

} // namespace zpack
