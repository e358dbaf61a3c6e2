// An archive as the reader campaign mutates it: its records as fields, written out again with
// every CRC-32, size and offset that follows from them, so that a change to a field, a flag,
// an extra block, a name or the place of a data descriptor reaches the readers instead of
// being refused as damage. What a mutation wants inconsistent it says so (a raw block, a
// capped field, a shift of the offsets).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpack::campaign {

struct TBlock {
    std::uint16_t Id = 0;
    std::string Data;
};

enum class TDescriptor : std::uint8_t { None, Signed32, Unsigned32, Signed64, Unsigned64 };

struct TEntry {
    std::string Plain; // the data unpacked
    bool Deflated = true;
    std::optional<std::uint16_t> Method; // written in place of 0 or 8, the data as Deflated says
    std::uint16_t LocalVersion = 20;
    std::uint16_t CentralVersion = 20;
    std::uint16_t MadeBy = 63;
    std::uint16_t LocalFlags = 0;   // bit 3 is set from Descriptor
    std::uint16_t CentralFlags = 0; // bit 3 is set from Descriptor and DescriptorInDirectory
    std::uint16_t Time = 0x5A21;
    std::uint16_t Date = 0x5A21;
    std::uint16_t Internal = 0;
    std::uint32_t External = 0x20;
    std::string LocalName;
    std::string CentralName;
    std::string Comment;
    std::vector<TBlock> LocalBlocks;   // after the ZIP64 block the capped fields call for
    std::vector<TBlock> CentralBlocks;
    // The 32-bit fields written as 0xFFFFFFFF, their values in a ZIP64 block in this order.
    bool LocalCapSize = false;
    bool LocalCapPacked = false;
    bool CentralCapSize = false;
    bool CentralCapPacked = false;
    bool CentralCapOffset = false;
    TDescriptor Descriptor = TDescriptor::None;
    bool DescriptorInDirectory = true; // the central header's bit 3 says so too
    bool LocalZeros = false;           // with a descriptor: CRC-32 and sizes 0 in the local header
    bool Listed = true;                // has a central header
};

struct TArchive {
    std::string Prefix;
    std::vector<TEntry> Entries;        // in file order
    std::vector<std::size_t> Directory; // the central headers, as indexes of Entries
    std::int64_t OffsetShift = 0;       // added to every offset the records give
    std::string BeforeDirectory;
    bool Zip64End = false;
    std::string Comment;
    std::string After;

    // The entry named name (central name), if any.
    TEntry* Find(const std::string& name);
};

// The model of a good archive (one the package check reads); nothing when it cannot be read.
std::optional<TArchive> ParseArchive(const std::string& bytes);

// The archive's bytes.
std::string WriteArchive(const TArchive& archive);

// Raw deflate (method 8) of data, and the CRC-32 of data.
std::string RawDeflate(const std::string& data);
std::uint32_t Crc32(const std::string& data);

} // namespace zpack::campaign
