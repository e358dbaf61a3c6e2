// Record layouts, signatures and limits of the ZIP format, shared by the writer and the
// reader. The writer's own types stay out: the little-endian writer that fills the fixed
// records is in zip/ZipRecords.h.
//
// All integers in a ZIP file are unsigned little-endian. Offsets below are byte offsets
// within their record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpack {

// Signatures.
inline constexpr std::uint32_t kLocalFileHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralFileHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64EndOfCentralDirLocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054B50;

// Versions: 6.3 of the format, host 0 (MS-DOS attributes) in the high byte.
inline constexpr std::uint16_t kZipVersionMadeBy = 63;
inline constexpr std::uint16_t kZipVersionNeededDefault = 20;
inline constexpr std::uint16_t kZipVersionNeededZip64 = 45;
// The host byte (high byte of "version made by") of Unix: the high 16 bits of the external
// attributes then hold the file's mode.
inline constexpr std::uint8_t kZipHostUnix = 3;
// The hosts whose names the Windows builds of 7-Zip and unzip read in the OEM code page (CP866
// for a Russian receiver); a name without bit 11 from any other host they read in the ANSI one.
inline constexpr std::uint8_t kZipHostMsDos = 0;
inline constexpr std::uint8_t kZipHostNtfs = 10;
// External attributes: the MS-DOS directory bit, and the Unix file type bits of the mode in
// the high 16 bits.
inline constexpr std::uint32_t kZipDosDirectory = 0x10;
inline constexpr std::uint32_t kZipUnixTypeMask = 0170000;
inline constexpr std::uint32_t kZipUnixRegular = 0100000;
inline constexpr std::uint32_t kZipUnixDirectory = 0040000;
inline constexpr std::uint32_t kZipUnixSymlink = 0120000;

// Compression methods.
inline constexpr std::uint16_t kZipMethodStored = 0;
inline constexpr std::uint16_t kZipMethodDeflated = 8;

// General purpose flag bits.
inline constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kZipFlagSuperFast = 0x0006;
inline constexpr std::uint16_t kZipFlagMaximum = 0x0002;
inline constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kZipFlagUtf8 = 0x0800;
// Every bit a reader here knows; an entry with any other bit set (5 patched data, 6 strong
// encryption, and the unassigned ones) is read differently by different programs.
inline constexpr std::uint16_t kZipFlagsKnown = kZipFlagEncrypted | kZipFlagSuperFast | kZipFlagDataDescriptor | kZipFlagUtf8;

// Limits of the 32- and 16-bit fields; a value above one needs the ZIP64 records.
inline constexpr std::uint64_t kZipMax32 = 0xFFFFFFFF;
inline constexpr std::uint64_t kZipMax16 = 0xFFFF;

// Extra block header IDs.
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kNtfsExtraId = 0x000A;
// Info-ZIP's Unicode Path and Unicode Comment blocks: version 1, the CRC-32 of the header's
// own name (or comment), then the text in UTF-8, which unzip and 7-Zip use in its place.
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr std::uint16_t kUnicodeCommentExtraId = 0x6375;
// libarchive's "xl" block: a bitmap, then "version made by" (bit 0), the internal (bit 1) and
// the external attributes (bit 2). libarchive takes the file's type and mode from it, in the
// local header too, so bsdtar makes a link or a folder of an entry that says so there.
inline constexpr std::uint16_t kLibarchiveExtraId = 0x6C78;
inline constexpr std::size_t kZipExtraBlockHeaderSize = 4;
inline constexpr std::size_t kZipMaxExtraBlockData = 0xFFFF;

// Local file header, followed by the name and, for an entry whose sizes may pass 32 bits,
// the ZIP64 extra field with both sizes (the only extra field this writer puts there).
struct TLocalFileHeaderLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t VersionNeeded = 4;
    static constexpr std::size_t Flags = 6;
    static constexpr std::size_t Method = 8;
    static constexpr std::size_t ModTime = 10;
    static constexpr std::size_t ModDate = 12;
    static constexpr std::size_t Crc32 = 14;
    static constexpr std::size_t CompressedSize = 18;
    static constexpr std::size_t UncompressedSize = 22;
    static constexpr std::size_t NameLength = 26;
    static constexpr std::size_t ExtraLength = 28;
    static constexpr std::size_t Size = 30;
};

// Central directory header, followed by name, extra field and comment.
struct TCentralFileHeaderLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t VersionMadeBy = 4;
    static constexpr std::size_t VersionNeeded = 6;
    static constexpr std::size_t Flags = 8;
    static constexpr std::size_t Method = 10;
    static constexpr std::size_t ModTime = 12;
    static constexpr std::size_t ModDate = 14;
    static constexpr std::size_t Crc32 = 16;
    static constexpr std::size_t CompressedSize = 20;
    static constexpr std::size_t UncompressedSize = 24;
    static constexpr std::size_t NameLength = 28;
    static constexpr std::size_t ExtraLength = 30;
    static constexpr std::size_t CommentLength = 32;
    static constexpr std::size_t DiskNumberStart = 34;
    static constexpr std::size_t InternalAttributes = 36;
    static constexpr std::size_t ExternalAttributes = 38;
    static constexpr std::size_t LocalHeaderOffset = 42;
    static constexpr std::size_t Size = 46;
};

// Data descriptor: the 32-bit form, or with 64-bit sizes after an entry whose local
// header carries the ZIP64 field (readers then take 8-byte sizes here).
struct TDataDescriptorLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t Crc32 = 4;
    static constexpr std::size_t CompressedSize = 8;
    static constexpr std::size_t UncompressedSize = 12;
    static constexpr std::size_t Size = 16;

    static constexpr std::size_t Zip64UncompressedSize = 16;
    static constexpr std::size_t Zip64Size = 24;
};

// The ZIP64 extra field of a local header: both sizes, always (the local header has no
// offset field to widen).
struct TZip64LocalExtraLayout {
    static constexpr std::size_t HeaderId = 0;
    static constexpr std::size_t DataSize = 2;
    static constexpr std::size_t UncompressedSize = 4;
    static constexpr std::size_t CompressedSize = 12;
    static constexpr std::size_t Size = 20;
};

// NTFS extra block: one attribute (tag 1) with three FILETIMEs.
struct TNtfsExtraLayout {
    static constexpr std::size_t HeaderId = 0;
    static constexpr std::size_t DataSize = 2;
    static constexpr std::size_t Reserved = 4;
    static constexpr std::size_t AttributeTag = 8;
    static constexpr std::size_t AttributeSize = 10;
    static constexpr std::size_t LastWriteTime = 12;
    static constexpr std::size_t LastAccessTime = 20;
    static constexpr std::size_t CreationTime = 28;
    static constexpr std::size_t Size = 36;

    static constexpr std::uint16_t kAttributeTag = 0x0001;
    static constexpr std::uint16_t kAttributeSize = 24;
};

// ZIP64 end of central directory record (no extensible data sector).
struct TZip64EndLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t RecordSize = 4; // size of the rest of the record
    static constexpr std::size_t VersionMadeBy = 12;
    static constexpr std::size_t VersionNeeded = 14;
    static constexpr std::size_t ThisDisk = 16;
    static constexpr std::size_t CentralDirDisk = 20;
    static constexpr std::size_t EntriesOnDisk = 24;
    static constexpr std::size_t TotalEntries = 32;
    static constexpr std::size_t CentralDirSize = 40;
    static constexpr std::size_t CentralDirOffset = 48;
    static constexpr std::size_t Size = 56;
};

// ZIP64 end of central directory locator.
struct TZip64LocatorLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t Zip64EndDisk = 4;
    static constexpr std::size_t Zip64EndOffset = 8;
    static constexpr std::size_t TotalDisks = 16;
    static constexpr std::size_t Size = 20;
};

// End of central directory record, followed by the archive comment.
struct TEndOfCentralDirLayout {
    static constexpr std::size_t Signature = 0;
    static constexpr std::size_t ThisDisk = 4;
    static constexpr std::size_t CentralDirDisk = 6;
    static constexpr std::size_t EntriesOnDisk = 8;
    static constexpr std::size_t TotalEntries = 10;
    static constexpr std::size_t CentralDirSize = 12;
    static constexpr std::size_t CentralDirOffset = 16;
    static constexpr std::size_t CommentLength = 20;
    static constexpr std::size_t Size = 22;
};

// A 64-bit value in a 32-bit field: 0xFFFFFFFF when it does not fit (the ZIP64 block then
// carries it), else the value.
constexpr std::uint32_t CapTo32(std::uint64_t value)
{
    return value > kZipMax32 ? static_cast<std::uint32_t>(kZipMax32) : static_cast<std::uint32_t>(value);
}

// A count in a 16-bit field, capped the same way.
constexpr std::uint16_t CapTo16(std::uint64_t value)
{
    return value > kZipMax16 ? static_cast<std::uint16_t>(kZipMax16) : static_cast<std::uint16_t>(value);
}

// The values of an entry that may outgrow their fields.
struct TZip64Values {
    std::uint64_t UncompressedSize = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t LocalHeaderOffset = 0;
    std::uint32_t DiskNumberStart = 0;
    // The local header carries the ZIP64 field with both sizes (see SizesMayPass32Bits).
    bool LocalSizes = false;
};

// Deflate may return more bytes than it was given: zlib's bound is 0.03 % (1.3 MiB at
// 4 GiB) plus a few bytes per stream, and a compressor that splits the data into blocks
// and ends each with a flush adds at most a dozen bytes per block, under 0.4 MiB for
// 4 GiB in blocks of 128 KiB. 64 MiB covers both many times over; the price of too much
// margin is only a 20-byte field in the local header of entries just below 4 GiB.
inline constexpr std::uint64_t kDeflateGrowthMargin = std::uint64_t{64} << 20;

// Decided when an entry's local header is reserved, before its data is written: true when
// its sizes may pass 32 bits, so that the local header needs the ZIP64 field with both
// sizes (a reader that reads local headers only cannot know them otherwise). The
// uncompressed size is the item's, which the data written must match; a stored entry's
// compressed size is that size, a deflated one's may grow by up to the margin above.
constexpr bool SizesMayPass32Bits(std::uint64_t uncompressedSize, std::uint16_t method)
{
    const std::uint64_t margin = method == kZipMethodStored ? 0 : kDeflateGrowthMargin;
    return uncompressedSize > kZipMax32 - margin;
}

// The one test for an entry, used for its local and its central header alike: true when a
// value passes its field's limit (strictly greater), or the local header carries the ZIP64
// field. It decides the version needed of both headers; the central header's ZIP64 block
// holds the values above their limits (see EncodeZip64ExtraBlock).
constexpr bool EntryNeedsZip64(const TZip64Values& values)
{
    return values.LocalSizes || values.UncompressedSize > kZipMax32 || values.CompressedSize > kZipMax32 ||
           values.LocalHeaderOffset > kZipMax32 || values.DiskNumberStart > kZipMax16;
}

// The end-of-archive test: the ZIP64 end record and locator are written exactly when
// the central directory's offset or size, or the number of entries, passes its limit.
constexpr bool ArchiveNeedsZip64End(std::uint64_t centralDirOffset, std::uint64_t centralDirSize,
                                    std::uint64_t entries)
{
    return centralDirOffset > kZipMax32 || centralDirSize > kZipMax32 || entries > kZipMax16;
}

} // namespace zpack
