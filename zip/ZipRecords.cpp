/*
 * Turns item metadata and archive totals into the byte records of a ZIP archive. Each encoder
 * fills a buffer of the record's size through a TRecordWriter and returns it, touching no stream
 * and no shared state, so placing the bytes in the archive is the caller's work. The record passed
 * in has to be complete by then: sizes, CRC, flags and name length are copied, not computed. The
 * local header and the data descriptor both choose their form by LocalZip64, so that flag must not
 * change between the two calls.
 */
#include "zip/ZipRecords.h"

#include "platform/CodePage.h"
#include "platform/FileTime.h"

namespace zpack {

TDosDateTime FileTimeToDosDateTime(TFileTime time)
{
    const TLocalDateTime local = FileTimeToLocalDateTime(time);
    // The year gets seven bits counted from 1980, so 1980 + 127 = 2107 is the last that fits. The
    // check also keeps the subtraction below from going negative.
    if (local.Year < 1980 || local.Year > 2107)
        return {};
    TDosDateTime dos;
    // Seconds are halved to fit five bits, so odd ones are lost: 13:45:31 gives 13 << 11 | 45 << 5
    // | 15 = 0x6DAF.
    dos.Time = static_cast<std::uint16_t>(local.Hour << 11 | local.Minute << 5 | local.Second / 2);
    // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
    dos.Date = static_cast<std::uint16_t>((local.Year - 1980) << 9 | local.Month << 5 | local.Day);
    return dos;
}

std::uint16_t ItemFlags(TZipCompressionLevel level, bool useDataDescriptor)
{
    std::uint16_t flags = 0;
    // The other levels, zclStore and zclNormal, leave the level bits at zero.
    if (level == TZipCompressionLevel::zclFastest)
        flags |= kZipFlagSuperFast;
    else if (level == TZipCompressionLevel::zclMaximum)
        flags |= kZipFlagMaximum;
    if (useDataDescriptor)
        flags |= kZipFlagDataDescriptor;
    return flags;
}

std::uint16_t ItemMethod(TZipCompressionLevel level)
{
    return level == TZipCompressionLevel::zclStore ? kZipMethodStored : kZipMethodDeflated;
}

std::string EncodeEntryText(const std::string& text, bool utf8)
{
    // The choice must agree with the UTF-8 bit in the entry's flags, by which a reader decodes the
    // text. The result may differ in length from the input, so length fields have to be taken from
    // the result.
    return utf8 ? AnsiToUtf8(text) : AnsiToOem(text);
}

std::uint16_t VersionNeeded(const TCentralDirectoryFileHeaderEx& record)
{
    return EntryNeedsZip64(record.Zip64Values()) ? kZipVersionNeededZip64 : kZipVersionNeededDefault;
}

TLocalFileHeaderBytes EncodeLocalFileHeader(const TCentralDirectoryFileHeaderEx& record)
{
    using L = TLocalFileHeaderLayout;
    TLocalFileHeaderBytes bytes{};
    TRecordWriter out(bytes);
    out.Put32(L::Signature, kLocalFileHeaderSignature);
    out.Put16(L::VersionNeeded, VersionNeeded(record));
    out.Put16(L::Flags, record.Header.GeneralPurposeBitFlag);
    out.Put16(L::Method, record.Header.CompressionMethod);
    out.Put16(L::ModTime, record.Header.LastModFileTime);
    out.Put16(L::ModDate, record.Header.LastModFileDate);
    out.Put32(L::Crc32, record.Header.Crc32);
    // With the ZIP64 field both 32-bit sizes say "see there", as readers expect.
    const auto sizeField = [&](std::uint64_t size) {
        // Both sizes are marked together, even small ones: a 100-byte item with LocalZip64 shows
        // 0xFFFFFFFF here and its 100 in the extra field.
        return record.LocalZip64 ? static_cast<std::uint32_t>(kZipMax32) : CapTo32(size);
    };
    out.Put32(L::CompressedSize, sizeField(record.CompressedSize));
    out.Put32(L::UncompressedSize, sizeField(record.UncompressedSize));
    out.Put16(L::NameLength, record.Header.FileNameLength);
    // Taken from LocalZip64, not from Header.ExtraFieldLength. The name and the extra field are
    // not part of these bytes; the caller must write them right after, in exactly the lengths
    // given here.
    out.Put16(L::ExtraLength, record.LocalZip64 ? static_cast<std::uint16_t>(TZip64LocalExtraLayout::Size) : 0);
    return bytes;
}

TZip64LocalExtraBytes EncodeZip64LocalExtra(const TCentralDirectoryFileHeaderEx& record)
{
    using X = TZip64LocalExtraLayout;
    TZip64LocalExtraBytes bytes{};
    TRecordWriter out(bytes);
    out.Put16(X::HeaderId, kZip64ExtraId);
    // A block's size field leaves out its own ID and size words: 20 - 4 = 16.
    out.Put16(X::DataSize, static_cast<std::uint16_t>(X::Size - kZipExtraBlockHeaderSize));
    out.Put64(X::UncompressedSize, record.UncompressedSize);
    out.Put64(X::CompressedSize, record.CompressedSize);
    return bytes;
}

std::vector<std::uint8_t> EncodeDataDescriptor(const TCentralDirectoryFileHeaderEx& record)
{
    using D = TDataDescriptorLayout;
    // Nothing in a descriptor tells its width. A reader infers it from the ZIP64 field of the
    // local header, so a mismatch would make it misread the sizes.
    std::vector<std::uint8_t> bytes(record.LocalZip64 ? D::Zip64Size : D::Size);
    TRecordWriter out(bytes);
    out.Put32(D::Signature, kDataDescriptorSignature);
    out.Put32(D::Crc32, record.Header.Crc32);
    if (record.LocalZip64) {
        out.Put64(D::CompressedSize, record.CompressedSize);
        // Needs an offset of its own, as the eight-byte compressed size before it pushes it from
        // 12 to 16.
        out.Put64(D::Zip64UncompressedSize, record.UncompressedSize);
    } else {
        out.Put32(D::CompressedSize, CapTo32(record.CompressedSize));
        out.Put32(D::UncompressedSize, CapTo32(record.UncompressedSize));
    }
    return bytes;
}

TCentralFileHeaderBytes EncodeCentralFileHeader(const TCentralDirectoryFileHeader& header)
{
    using C = TCentralFileHeaderLayout;
    TCentralFileHeaderBytes bytes{};
    TRecordWriter out(bytes);
    // Even the signature comes from the struct, where it defaults to 0, so the caller must set it
    // and cap the 32-bit fields beforehand.
    out.Put32(C::Signature, header.CentralFileHeaderSignature);
    out.Put16(C::VersionMadeBy, header.VersionMadeBy);
    out.Put16(C::VersionNeeded, header.VersionNeededToExtract);
    out.Put16(C::Flags, header.GeneralPurposeBitFlag);
    out.Put16(C::Method, header.CompressionMethod);
    out.Put16(C::ModTime, header.LastModFileTime);
    out.Put16(C::ModDate, header.LastModFileDate);
    out.Put32(C::Crc32, header.Crc32);
    out.Put32(C::CompressedSize, header.CompressedSize);
    out.Put32(C::UncompressedSize, header.UncompressedSize);
    out.Put16(C::NameLength, header.FileNameLength);
    out.Put16(C::ExtraLength, header.ExtraFieldLength);
    out.Put16(C::CommentLength, header.FileCommentLength);
    out.Put16(C::DiskNumberStart, header.DiskNumberStart);
    out.Put16(C::InternalAttributes, header.InternalFileAttributes);
    out.Put32(C::ExternalAttributes, header.ExternalFileAttributes);
    out.Put32(C::LocalHeaderOffset, header.RelativeOffsetOfLocalHeader);
    return bytes;
}

std::vector<std::uint8_t> EncodeZip64ExtraBlock(const TCentralDirectoryFileHeaderEx& record)
{
    // Only the values that overflow their field are present, in this fixed order.
    const bool uncompressed = record.UncompressedSize > kZipMax32;
    const bool compressed = record.CompressedSize > kZipMax32;
    const bool offset = record.RelativeOffsetOfLocalHeader > kZipMax32;
    const bool disk = record.DiskNumberStart > kZipMax16;
    // The bools count as 0 or 1. With 5 GiB uncompressed, 3 GiB compressed and an offset of 6 GiB,
    // this is 8 * 2 + 0 = 16.
    const std::size_t dataSize = 8 * (uncompressed + compressed + offset) + 4 * disk;
    if (dataSize == 0)
        return {};

    std::vector<std::uint8_t> block(kZipExtraBlockHeaderSize + dataSize);
    TRecordWriter out(block);
    out.Put16(0, kZip64ExtraId);
    out.Put16(2, static_cast<std::uint16_t>(dataSize));
    // Moves only past values that are present, so a value has no fixed place: in that example the
    // uncompressed size lands at 4 and the offset at 12.
    std::size_t at = kZipExtraBlockHeaderSize;
    if (uncompressed) {
        out.Put64(at, record.UncompressedSize);
        at += 8;
    }
    if (compressed) {
        out.Put64(at, record.CompressedSize);
        at += 8;
    }
    if (offset) {
        out.Put64(at, record.RelativeOffsetOfLocalHeader);
        at += 8;
    }
    if (disk)
        out.Put32(at, record.DiskNumberStart);
    return block;
}

std::vector<std::uint8_t> EncodeNtfsExtraBlock(const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    // A zero half means the creation time is unknown: the file system keeps none.
    if (attributes.ftCreationTime.dwLowDateTime == 0 || attributes.ftCreationTime.dwHighDateTime == 0)
        return {};
    using N = TNtfsExtraLayout;
    std::vector<std::uint8_t> block(N::Size);
    TRecordWriter out(block);
    out.Put16(N::HeaderId, kNtfsExtraId);
    // 36 - 4 = 32, again without the block's own ID and size words.
    out.Put16(N::DataSize, static_cast<std::uint16_t>(N::Size - kZipExtraBlockHeaderSize));
    out.Put32(N::Reserved, 0);
    out.Put16(N::AttributeTag, N::kAttributeTag);
    out.Put16(N::AttributeSize, N::kAttributeSize);
    // Ticks go out with no conversion here, so the block keeps the odd seconds that the DOS fields
    // lose.
    out.Put64(N::LastWriteTime, attributes.ftLastWriteTime.Ticks());
    out.Put64(N::LastAccessTime, attributes.ftLastAccessTime.Ticks());
    out.Put64(N::CreationTime, attributes.ftCreationTime.Ticks());
    return block;
}

TZip64EndBytes EncodeZip64EndRecord(std::uint16_t versionNeeded, std::uint64_t entries,
                                    std::uint64_t centralDirSize, std::uint64_t centralDirOffset)
{
    using Z = TZip64EndLayout;
    TZip64EndBytes bytes{};
    TRecordWriter out(bytes);
    out.Put32(Z::Signature, kZip64EndOfCentralDirSignature);
    // Counts only what follows this field, so the signature (4 bytes) and the field itself (8) are
    // left out: 56 - 12 = 44.
    out.Put64(Z::RecordSize, Z::Size - Z::VersionMadeBy);
    out.Put16(Z::VersionMadeBy, kZipVersionMadeBy);
    out.Put16(Z::VersionNeeded, versionNeeded);
    out.Put32(Z::ThisDisk, 0);
    out.Put32(Z::CentralDirDisk, 0);
    // The archive is a single volume, so the entries on this disk are all the entries.
    out.Put64(Z::EntriesOnDisk, entries);
    out.Put64(Z::TotalEntries, entries);
    out.Put64(Z::CentralDirSize, centralDirSize);
    out.Put64(Z::CentralDirOffset, centralDirOffset);
    return bytes;
}

TZip64LocatorBytes EncodeZip64Locator(std::uint64_t zip64EndOffset)
{
    using Z = TZip64LocatorLayout;
    TZip64LocatorBytes bytes{};
    TRecordWriter out(bytes);
    out.Put32(Z::Signature, kZip64EndOfCentralDirLocatorSignature);
    out.Put32(Z::Zip64EndDisk, 0);
    // Must be where the ZIP64 end record was really written, since readers follow it to find that
    // record.
    out.Put64(Z::Zip64EndOffset, zip64EndOffset);
    // A count, whereas the disk number above is an index starting at 0.
    out.Put32(Z::TotalDisks, 1);
    return bytes;
}

TEndOfCentralDirBytes EncodeEndOfCentralDir(std::uint64_t entries, std::uint64_t centralDirSize,
                                            std::uint64_t centralDirOffset, std::uint16_t commentLength)
{
    using E = TEndOfCentralDirLayout;
    TEndOfCentralDirBytes bytes{};
    TRecordWriter out(bytes);
    out.Put32(E::Signature, kEndOfCentralDirSignature);
    out.Put16(E::ThisDisk, 0);
    out.Put16(E::CentralDirDisk, 0);
    // 70000 entries go out as 65535, which sends a reader to the ZIP64 end record; the caller has
    // to write that record and its locator before this one.
    out.Put16(E::EntriesOnDisk, CapTo16(entries));
    out.Put16(E::TotalEntries, CapTo16(entries));
    out.Put32(E::CentralDirSize, CapTo32(centralDirSize));
    out.Put32(E::CentralDirOffset, CapTo32(centralDirOffset));
    // The comment's bytes are not included; exactly this many must follow.
    out.Put16(E::CommentLength, commentLength);
    return bytes;
}

} // namespace zpack
