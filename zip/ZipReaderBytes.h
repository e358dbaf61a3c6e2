// Little-endian fields and message texts shared by the parts of the ZIP reader.
#pragma once

#include "zip/ZipReader.h"

#include <cstdint>
#include <string>

namespace zpack::zipreader {

inline std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t Get64(const std::uint8_t* p)
{
    return Get32(p) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

inline const std::uint8_t* Bytes(const std::string& text, std::size_t at = 0)
{
    return reinterpret_cast<const std::uint8_t*>(text.data()) + at;
}

// "Record (смещение N): problem."
[[noreturn]] inline void Fail(const std::string& record, std::uint64_t offset, const std::string& problem)
{
    throw EZipReader(record + " (смещение " + std::to_string(offset) + "): " + problem + ".");
}

// A CRC-32 as eight upper-case hexadecimal digits.
std::string Hex32(std::uint32_t value);

} // namespace zpack::zipreader
