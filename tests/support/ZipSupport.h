// A small ZIP reader of its own for the writer's tests: it parses the records of an
// archive file byte by byte (without the writer's encoders) so that a test can check every
// field, and it runs the independent readers (unzip, 7z, Python's zipfile, bsdtar).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpack::test {

struct TParsedExtraBlock {
    std::uint16_t Id = 0;
    std::vector<std::uint8_t> Data;
};

struct TParsedLocalHeader {
    std::uint64_t Offset = 0;
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t NameLength = 0;
    std::uint16_t ExtraLength = 0;
    std::string Name;            // raw bytes as stored
    std::string Extra;           // raw bytes
    std::uint64_t DataOffset = 0; // first byte after name and extra field
};

struct TParsedCentralHeader {
    std::uint64_t Offset = 0;
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t NameLength = 0;
    std::uint16_t ExtraLength = 0;
    std::uint16_t CommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t LocalHeaderOffset = 0;
    std::string Name;    // raw bytes as stored
    std::string Extra;   // raw bytes
    std::string Comment; // raw bytes
    std::vector<TParsedExtraBlock> ExtraBlocks;

    const TParsedExtraBlock* FindExtra(std::uint16_t id) const;
};

struct TParsedZip64End {
    std::uint64_t Offset = 0;
    std::uint64_t RecordSize = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint32_t ThisDisk = 0;
    std::uint32_t CentralDirDisk = 0;
    std::uint64_t EntriesOnDisk = 0;
    std::uint64_t TotalEntries = 0;
    std::uint64_t CentralDirSize = 0;
    std::uint64_t CentralDirOffset = 0;
};

struct TParsedZip64Locator {
    std::uint64_t Offset = 0;
    std::uint32_t Zip64EndDisk = 0;
    std::uint64_t Zip64EndOffset = 0;
    std::uint32_t TotalDisks = 0;
};

struct TParsedEnd {
    std::uint64_t Offset = 0;
    std::uint16_t ThisDisk = 0;
    std::uint16_t CentralDirDisk = 0;
    std::uint16_t EntriesOnDisk = 0;
    std::uint16_t TotalEntries = 0;
    std::uint32_t CentralDirSize = 0;
    std::uint32_t CentralDirOffset = 0;
    std::uint16_t CommentLength = 0;
    std::string Comment;
};

struct TParsedArchive {
    std::uint64_t FileSize = 0;
    TParsedEnd End;
    std::optional<TParsedZip64Locator> Locator;
    std::optional<TParsedZip64End> Zip64End;
    std::vector<TParsedCentralHeader> Entries;
};

// The values of a ZIP64 extra block, given which 32-bit fields of its header are 0xFFFFFFFF.
struct TParsedZip64Extra {
    std::optional<std::uint64_t> UncompressedSize;
    std::optional<std::uint64_t> CompressedSize;
    std::optional<std::uint64_t> LocalHeaderOffset;
};

// Parses the end records and the whole central directory of an archive file. The end
// record is looked for at the very end (then backwards over a possible comment); throws
// std::runtime_error on anything malformed.
TParsedArchive ParseZipArchive(const std::string& path);
TParsedLocalHeader ParseLocalHeader(const std::string& path, std::uint64_t offset);
TParsedZip64Extra ParseZip64Extra(const TParsedCentralHeader& entry);

// Bytes of a file from offset; fewer at the end of the file.
std::string ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t count);

// Little-endian readers over raw bytes.
std::uint16_t Le16(const std::string& bytes, std::size_t at);
std::uint32_t Le32(const std::string& bytes, std::size_t at);
std::uint64_t Le64(const std::string& bytes, std::size_t at);

// CRC-32 of a file's bytes computed by Python's zlib, for values a test compares against.
std::uint32_t PythonCrc32(const std::string& path);

// The verdicts of the independent readers; each returns the tool's exit status and its output.
struct TToolResult {
    int Status = -1;
    std::string Output;
};
TToolResult UnzipTest(const std::string& archive);
TToolResult SevenZipTest(const std::string& archive);
// Python's zipfile: opens the archive and runs testzip(); status 0 when it reports no bad
// member. Prints the member names (as Python decodes them) one a line before "OK".
TToolResult PythonZipTest(const std::string& archive);
TToolResult BsdtarList(const std::string& archive);

// Java's java.util.zip.ZipInputStream reading the archive front to back (ZipStreamCheck.java
// beside this file): a streaming reader that knows only the local headers. Status 0 when
// every entry reads back with the CRC-32 and sizes its local header states.
TToolResult JavaStreamRead(const std::string& archive);
// One entry as JavaStreamRead lists it.
struct TStreamedEntry {
    std::string Name;
    std::uint64_t Size = 0;
    std::uint64_t CompressedSize = 0;
    std::string Sha256; // lower-case hexadecimal
};
std::vector<TStreamedEntry> ParseStreamListing(const std::string& output);

// The names of the archive's entries, in directory order.
std::vector<std::string> EntryNames(const TParsedArchive& archive);

// An entry's bytes as `unzip -p` extracts them (a failed extraction fails the test).
std::string UnzipEntry(const std::string& archive, const std::string& name);

// Runs unzip -t, Python's testzip, bsdtar -tf and (unless withSevenZip is false) 7z t,
// and fails the test for each that does not accept the archive.
void ExpectReadersAccept(const std::string& archive, bool withSevenZip = true);

// Incompressible bytes, the same for the same seed.
std::string RandomText(std::size_t size, unsigned seed);

} // namespace zpack::test
