// The records of an archive as the writer builds them, and their encoding into bytes.
#pragma once

#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "zip/ZipConsts.h"
#include "zip/ZipWriterTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zpack {

// Writes little-endian integers at given offsets of a byte buffer; a write that would pass
// the buffer's end raises EZipWriter instead of touching memory beyond it.
class TRecordWriter {
public:
    explicit TRecordWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

    void Put16(std::size_t offset, std::uint16_t value) { Put(offset, value, 2); }
    void Put32(std::size_t offset, std::uint32_t value) { Put(offset, value, 4); }
    void Put64(std::size_t offset, std::uint64_t value) { Put(offset, value, 8); }

private:
    void Put(std::size_t offset, std::uint64_t value, std::size_t width)
    {
        if (offset > buffer_.size() || width > buffer_.size() - offset)
            throw EZipWriter("Record field at offset " + std::to_string(offset) + " passes the record's " +
                             std::to_string(buffer_.size()) + " bytes");
        for (std::size_t i = 0; i < width; ++i)
            buffer_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::span<std::uint8_t> buffer_;
};

// The fields of a 46-byte central directory header, in file order.
struct TCentralDirectoryFileHeader {
    std::uint32_t CentralFileHeaderSignature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeededToExtract = 0;
    std::uint16_t GeneralPurposeBitFlag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint16_t LastModFileTime = 0;
    std::uint16_t LastModFileDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t FileCommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalFileAttributes = 0;
    std::uint32_t ExternalFileAttributes = 0;
    std::uint32_t RelativeOffsetOfLocalHeader = 0;
};

// The full record of one item: its central header and the full-width values behind the
// capped 32-bit fields. The build keeps a TEntryRecord per item and expands it into this
// form when it writes the item's headers.
struct TCentralDirectoryFileHeaderEx {
    TCentralDirectoryFileHeader Header;
    std::uint64_t UncompressedSize = 0;
    // Bytes from the end of the local header's name to the end of the data.
    std::uint64_t CompressedSize = 0;
    std::uint64_t RelativeOffsetOfLocalHeader = 0;
    std::uint32_t DiskNumberStart = 0;
    std::string EntryName;
    std::string EntryComment;
    WIN32_FILE_ATTRIBUTE_DATA FileAttributes;
    bool Excluded = false;   // the item failed and is not in the archive
    bool LocalZip64 = false; // its local header carries the ZIP64 field with both sizes

    TZip64Values Zip64Values() const
    {
        return {UncompressedSize, CompressedSize, RelativeOffsetOfLocalHeader, DiskNumberStart, LocalZip64};
    }
};

// What the build keeps of one item between writing its data and writing its headers: the
// values the item itself does not hold, or may no longer hold once a substitute has been
// written in its place. Kept small (72 bytes): a writer may hold many thousands of items.
// Name and comment are the item's own, which cannot change while the build runs.
struct TEntryRecord {
    std::uint64_t UncompressedSize = 0;
    std::uint64_t CompressedSize = 0; // from the end of the local header's extra field
    std::uint64_t LocalHeaderOffset = 0;
    // The source's times for the NTFS block.
    TFileTime LastWriteTime;
    TFileTime LastAccessTime;
    TFileTime CreationTime;
    std::uint32_t Crc32 = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint16_t Flags = 0;
    std::uint16_t NameLength = 0; // bytes as written
    std::uint16_t CommentLength = 0;
    std::uint16_t DosTime = 0;
    std::uint16_t DosDate = 0;
    std::uint8_t Method = 0;
    bool Excluded = false;
    bool LocalZip64 = false;
};

using TLocalFileHeaderBytes = std::array<std::uint8_t, TLocalFileHeaderLayout::Size>;
using TCentralFileHeaderBytes = std::array<std::uint8_t, TCentralFileHeaderLayout::Size>;
using TZip64LocalExtraBytes = std::array<std::uint8_t, TZip64LocalExtraLayout::Size>;
using TZip64EndBytes = std::array<std::uint8_t, TZip64EndLayout::Size>;
using TZip64LocatorBytes = std::array<std::uint8_t, TZip64LocatorLayout::Size>;
using TEndOfCentralDirBytes = std::array<std::uint8_t, TEndOfCentralDirLayout::Size>;

// MS-DOS time and date of a file time.
struct TDosDateTime {
    std::uint16_t Time = 0;
    std::uint16_t Date = 0;
};

// The file time (UTC) in local calendar fields, shifted by the UTC offset in force now;
// 0/0 when the local year lies outside 1980..2107, which the DOS date cannot hold.
TDosDateTime FileTimeToDosDateTime(TFileTime time);

// General purpose flags of an item from its level and data-descriptor option (the UTF-8
// bit is added by the build; the encryption bit never, as the writer does not encrypt).
std::uint16_t ItemFlags(TZipCompressionLevel level, bool useDataDescriptor);
// ZIP method: stored for zclStore, deflated otherwise.
std::uint16_t ItemMethod(TZipCompressionLevel level);

// An entry's name or comment as written: UTF-8 when utf8, else the OEM code page.
std::string EncodeEntryText(const std::string& text, bool utf8);

// 45 when the record needs ZIP64 (EntryNeedsZip64), else 20: for both of its headers.
std::uint16_t VersionNeeded(const TCentralDirectoryFileHeaderEx& record);

// The local header of a record: version needed, flags, method, DOS time, CRC and name
// length from its header; with LocalZip64 both sizes 0xFFFFFFFF and an extra field of 20
// bytes (EncodeZip64LocalExtra, after the name), else the sizes capped to 32 bits and no
// extra field.
TLocalFileHeaderBytes EncodeLocalFileHeader(const TCentralDirectoryFileHeaderEx& record);

// The ZIP64 extra field of a local header: ID 1, size 16, the uncompressed and the
// compressed size.
TZip64LocalExtraBytes EncodeZip64LocalExtra(const TCentralDirectoryFileHeaderEx& record);

// The data descriptor of a record: its CRC and the sizes, as 64-bit values (24 bytes) after
// a local header with the ZIP64 field, else capped to 32 bits (16 bytes).
std::vector<std::uint8_t> EncodeDataDescriptor(const TCentralDirectoryFileHeaderEx& record);

// The 46 fixed bytes of a central header, exactly as its fields hold them.
TCentralFileHeaderBytes EncodeCentralFileHeader(const TCentralDirectoryFileHeader& header);

// The ZIP64 extra block of a central header (ID, size, then each 64-bit value above its
// limit in the order uncompressed size, compressed size, local header offset, and a disk
// number above 0xFFFF); empty when no value passes its limit, also for a record whose local
// header carries the ZIP64 field: a central value that fits is given in its own field.
std::vector<std::uint8_t> EncodeZip64ExtraBlock(const TCentralDirectoryFileHeaderEx& record);

// The 36-byte NTFS block with the three file times; empty unless both halves of the
// creation time are non-zero (no creation time known).
std::vector<std::uint8_t> EncodeNtfsExtraBlock(const WIN32_FILE_ATTRIBUTE_DATA& attributes);

TZip64EndBytes EncodeZip64EndRecord(std::uint16_t versionNeeded, std::uint64_t entries,
                                    std::uint64_t centralDirSize, std::uint64_t centralDirOffset);
TZip64LocatorBytes EncodeZip64Locator(std::uint64_t zip64EndOffset);
// Counts and sizes are capped to their fields here.
TEndOfCentralDirBytes EncodeEndOfCentralDir(std::uint64_t entries, std::uint64_t centralDirSize,
                                            std::uint64_t centralDirOffset, std::uint16_t commentLength);

} // namespace zpack
