// A small ZIP reader for the fuzzers, written from the format alone: it walks the end
// records (ZIP64 too) and the central directory, checks every local header against its
// central record, inflates each entry with zlib and checks its CRC-32 and sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zpack::fuzz {

struct TZipEntry {
    std::string Name; // raw bytes
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint32_t Crc32 = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;
    std::string Data; // inflated or stored bytes
};

// Reads every entry of archive. False with error set when anything is inconsistent.
bool ReadZip(const std::string& archive, std::vector<TZipEntry>& entries, std::string& error);

} // namespace zpack::fuzz
