// Archives put together byte by byte for tests of hostile input: every field of every record
// can be set to what an attacker would write, and nothing is checked. The data is deflated by
// zlib itself and the CRC-32 is zlib's, so no code of the writer under test is involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpack::test {

struct TCraftedEntry {
    std::string Name; // the bytes stored, in both headers
    std::string Data; // unpacked
    bool Deflate = true;
    std::uint16_t VersionMadeBy = 63; // 6.3, host 0 (MS-DOS)
    std::uint16_t VersionNeeded = 20;
    std::uint16_t Flags = 0;
    std::uint32_t ExternalAttributes = 0x20; // archive
    std::string LocalExtra{};
    std::string CentralExtra{};
    bool Descriptor = false;   // sets bit 3 and writes a 32-bit data descriptor after the data
    bool DescriptorSignature = true;      // the descriptor begins with its signature
    bool DescriptorFlagInDirectory = true; // false: bit 3 is set in the local header alone
    bool InDirectory = true;   // false: a local header and data that no directory header lists
    // Written in place of the real values: the uncompressed size in both headers, and the
    // local header's two sizes.
    std::optional<std::uint32_t> DeclaredSize{};
    std::optional<std::uint32_t> LocalCompressedSize{};
    std::optional<std::uint32_t> LocalUncompressedSize{};
    std::optional<std::uint32_t> LocalCrc{};
};

struct TCraftedZip {
    std::string Prefix;                 // before the first entry; the offsets count it
    std::vector<TCraftedEntry> Entries; // in file order
    std::string BeforeDirectory;        // between the last entry and the directory
    std::string BeforeEnd;              // between the directory and the end record
    std::string Comment;                // the archive comment
    std::string After;                  // after the end record and its comment
};

// The archive, and where its records lie.
struct TCraftedBytes {
    std::string Bytes;
    std::vector<std::uint64_t> Local;   // per entry
    std::vector<std::uint64_t> Central; // per entry; 0 for one that is in no directory
    std::uint64_t Directory = 0;
    std::uint64_t End = 0; // the end record

    // The entry of that name (the first).
    std::size_t Index(const std::string& name) const;
    std::vector<std::string> Names;
};

TCraftedBytes BuildCrafted(const TCraftedZip& zip);

// An extra block: header ID, data size, data.
std::string ExtraBlock(std::uint16_t id, const std::string& data);
// The data of a Unicode Path (0x7075) or Comment (0x6375) block: version 1, the CRC-32 of
// the bytes stored in the header, then text (UTF-8).
std::string UnicodeBlockData(const std::string& stored, const std::string& text);

// A local header (no extra field) and the data of a stored entry, as it would stand in an
// archive: bytes to hide inside another entry's data.
std::string StoredLocalEntry(const std::string& name, const std::string& data);
// A signed 32-bit data descriptor of data, stored.
std::string StoredDescriptor(const std::string& data);

// A good package: scan.pdf (incompressible), a.xls (text) and FileList.xml naming the scan
// with its SHA-256 and a.xls in a File element, deflated, in this order.
TCraftedZip CraftedPackage();
// The manifest of such a package for a scan of those bytes and those request names.
std::string CraftedManifest(const std::string& scan, const std::vector<std::string>& requests);

} // namespace zpack::test
