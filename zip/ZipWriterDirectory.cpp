// The passes after the items' data: local headers filled in, the central directory with
// its extra blocks, and the end records.
#include "platform/CodePage.h"
#include "zip/ZipWriter.h"

#include <algorithm>

namespace zpack {

namespace {

void WriteBytes(TStream& stream, const std::uint8_t* bytes, std::size_t count)
{
    stream.WriteBuffer(bytes, static_cast<std::int32_t>(count));
}

// Lets strings and byte vectors go through one call. An empty container becomes a write of zero
// bytes, which is how an absent extra block or an empty comment passes through the passes below.
template <typename Container> void WriteBytes(TStream& stream, const Container& bytes)
{
    WriteBytes(stream, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

// Rebuilds the full header from the compact record on each call, without storing it. Both writing
// passes and CentralDirectory() use it, so the local and the central header of an item take their
// values from the same place. The result is a copy: changing it leaves centralDirectory_ as it
// was.
TCentralDirectoryFileHeaderEx TZipWriter::ExpandRecord(std::size_t index) const
{
    const TEntryRecord& compact = centralDirectory_[index];
    TCentralDirectoryFileHeaderEx record;
    record.UncompressedSize = compact.UncompressedSize;
    record.CompressedSize = compact.CompressedSize;
    record.RelativeOffsetOfLocalHeader = compact.LocalHeaderOffset;
    record.DiskNumberStart = 0;
    record.Excluded = compact.Excluded;
    record.LocalZip64 = compact.LocalZip64;
    record.FileAttributes.dwFileAttributes = compact.ExternalAttributes;
    record.FileAttributes.ftCreationTime = compact.CreationTime;
    record.FileAttributes.ftLastAccessTime = compact.LastAccessTime;
    record.FileAttributes.ftLastWriteTime = compact.LastWriteTime;
    // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
    // 1073741824.
    record.FileAttributes.nFileSizeHigh = static_cast<std::uint32_t>(compact.UncompressedSize >> 32);
    record.FileAttributes.nFileSizeLow = static_cast<std::uint32_t>(compact.UncompressedSize);

    TCentralDirectoryFileHeader& header = record.Header;
    header.CentralFileHeaderSignature = kCentralFileHeaderSignature;
    header.VersionMadeBy = kZipVersionMadeBy;
    // VersionNeeded sees the record as filled so far, so the 64-bit sizes, the offset and
    // LocalZip64 have to be set before this call.
    header.VersionNeededToExtract = VersionNeeded(record);
    header.GeneralPurposeBitFlag = compact.Flags;
    header.CompressionMethod = compact.Method;
    header.LastModFileTime = compact.DosTime;
    header.LastModFileDate = compact.DosDate;
    header.Crc32 = compact.Crc32;
    // The header fields have only 32 bits. The full values stay in the record itself, where the
    // ZIP64 encoders and the seek to the local header find them.
    header.CompressedSize = CapTo32(compact.CompressedSize);
    header.UncompressedSize = CapTo32(compact.UncompressedSize);
    header.FileNameLength = compact.NameLength;
    header.ExtraFieldLength = 0; // known once the central pass has the blocks
    header.FileCommentLength = compact.CommentLength;
    header.DiskNumberStart = 0;
    header.InternalFileAttributes = 0;
    header.ExternalFileAttributes = compact.ExternalAttributes;
    header.RelativeOffsetOfLocalHeader = CapTo32(compact.LocalHeaderOffset);
    return record;
}

// Records match items_ by index, so skipped items are listed too, with Excluded set.
// ExtraFieldLength is 0 in these copies, because the central pass sets it only in its own.
std::vector<TCentralDirectoryFileHeaderEx> TZipWriter::CentralDirectory() const
{
    std::vector<TCentralDirectoryFileHeaderEx> records;
    records.reserve(centralDirectory_.size());
    for (std::size_t i = 0; i < centralDirectory_.size(); ++i) {
        records.push_back(ExpandRecord(i));
        records.back().EntryName = items_[i].ArchiveName();
        records.back().EntryComment = items_[i].ItemComment();
    }
    return records;
}

// Goes back over the space that WriteItem reserved, now that CRC and sizes are known. The stream
// must stand right after the last item's data on entry: that position is kept as the start of the
// central directory and restored at the end.
void TZipWriter::WriteLocalHeaders(TStream& stream)
{
    centralDirectoryOffset_ = static_cast<std::uint64_t>(stream.Position());
    for (std::size_t i = 0; i < centralDirectory_.size(); ++i) {
        if (centralDirectory_[i].Excluded)
            continue;
        const TCentralDirectoryFileHeaderEx record = ExpandRecord(i);
        stream.SetPosition(static_cast<std::int64_t>(record.RelativeOffsetOfLocalHeader));
        WriteBytes(stream, EncodeLocalFileHeader(record));
        // WriteItem has already written the name, so it is stepped over.
        stream.Seek(record.Header.FileNameLength, TSeekOrigin::soCurrent);
        if (record.LocalZip64)
            WriteBytes(stream, EncodeZip64LocalExtra(record));
        if ((record.Header.GeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0) {
            // Uses the 64-bit size, not the capped header field. With a header at 1000, an 8-byte
            // name, no ZIP64 field and 500 bytes of data, the descriptor goes to 1000 + 30 + 8 +
            // 500 = 1538.
            stream.Seek(static_cast<std::int64_t>(record.CompressedSize), TSeekOrigin::soCurrent);
            WriteBytes(stream, EncodeDataDescriptor(record));
        }
        maxVersionNeeded_ = std::max(maxVersionNeeded_, record.Header.VersionNeededToExtract);
    }
    stream.SetPosition(static_cast<std::int64_t>(centralDirectoryOffset_));
}

// Asks the handler for blocks 0, 1, 2 and so on until it leaves the data empty, and joins them,
// each behind its ID and length. This runs after the item loop, so an exception here ends the
// build without OnItemFailure being asked.
std::vector<std::uint8_t> TZipWriter::CollectExtraBlocks(std::int32_t index, std::size_t ownBlocksSize)
{
    std::vector<std::uint8_t> blocks;
    if (!OnCentralExtraData)
        return blocks;
    TMemoryStream data;
    for (std::int32_t blockNumber = 0;; ++blockNumber) {
        std::uint16_t headerId = 0;
        // Without this a handler that adds nothing would seem to return the previous block again,
        // and the loop would not end there.
        data.Clear();
        OnCentralExtraData(*this, index, blockNumber, headerId, data);
        const std::int64_t size = data.Size();
        if (size == 0)
            break;
        if (size > static_cast<std::int64_t>(kZipMaxExtraBlockData))
            throw EZipWriter("Размер каждого блока расширенных данных не может превышать 65535 байт.");
        // The writer's own blocks use these IDs; a caller's block with one would be read
        // in their place.
        if (headerId == 0 || headerId == kZip64ExtraId || headerId == kNtfsExtraId)
            throw EZipWriter("Нельзя использовать зарезервированные тэги блока расширенных данных.");
        // The whole extra field has a 16-bit length: a longer one would cut the directory.
        if (ownBlocksSize + blocks.size() + kZipExtraBlockHeaderSize + static_cast<std::size_t>(size) > kZipMax16)
            throw EZipWriter("Расширенные данные элемента " + ItemLabel(index, items_[static_cast<std::size_t>(index)].ArchiveName()) +
                             " длиннее 65535 байт.");
        // The checks above keep the length within 16 bits. With 36 bytes of own blocks, the first
        // caller block can hold at most 65535 - 36 - 4 = 65495 bytes.
        std::uint8_t blockHeader[kZipExtraBlockHeaderSize];
        TRecordWriter out(blockHeader);
        out.Put16(0, headerId);
        out.Put16(2, static_cast<std::uint16_t>(size));
        blocks.insert(blocks.end(), std::begin(blockHeader), std::end(blockHeader));
        blocks.insert(blocks.end(), data.Bytes().begin(), data.Bytes().end());
    }
    return blocks;
}

void TZipWriter::WriteCentralDirectory(TStream& stream)
{
    for (std::size_t i = 0; i < centralDirectory_.size(); ++i) {
        if (centralDirectory_[i].Excluded)
            continue;
        // All three extra blocks are built before anything is written, because the header comes
        // first and holds their total length.
        TCentralDirectoryFileHeaderEx record = ExpandRecord(i);
        const std::vector<std::uint8_t> zip64 = EncodeZip64ExtraBlock(record);
        const std::vector<std::uint8_t> ntfs = EncodeNtfsExtraBlock(record.FileAttributes);
        const std::vector<std::uint8_t> caller = CollectExtraBlocks(static_cast<std::int32_t>(i), zip64.size() + ntfs.size());
        record.Header.ExtraFieldLength = static_cast<std::uint16_t>(zip64.size() + ntfs.size() + caller.size());

        const TZipWriterItem& item = items_[i];
        // Taken from the flag stored by WriteItem, which also measured the name and comment
        // lengths. Both texts are encoded again here, so they must not have changed since, or the
        // lengths in the header would no longer fit.
        const bool utf8 = (record.Header.GeneralPurposeBitFlag & kZipFlagUtf8) != 0;
        WriteBytes(stream, EncodeCentralFileHeader(record.Header));
        WriteBytes(stream, EncodeEntryText(item.ArchiveName(), utf8));
        WriteBytes(stream, zip64);
        WriteBytes(stream, ntfs);
        WriteBytes(stream, caller);
        WriteBytes(stream, EncodeEntryText(item.ItemComment(), utf8));
    }
}

void TZipWriter::WriteEndRecords(TStream& stream)
{
    // Both the end of the central directory and the place where a ZIP64 end record would start,
    // which is why the locator below gets this value and not the later position.
    const auto end = static_cast<std::uint64_t>(stream.Position());
    const std::uint64_t centralDirSize = end - centralDirectoryOffset_;
    // Skipped items have no central record: 5 items with 1 excluded give 4 entries.
    const auto entries = static_cast<std::uint64_t>(items_.size()) - static_cast<std::uint64_t>(excludedCount_);
    if (ArchiveNeedsZip64End(centralDirectoryOffset_, centralDirSize, entries)) {
        WriteBytes(stream, EncodeZip64EndRecord(maxVersionNeeded_, entries, centralDirSize, centralDirectoryOffset_));
        WriteBytes(stream, EncodeZip64Locator(end));
    }
    // The archive comment is OEM whatever the names are.
    const std::string comment = AnsiToOem(ArchiveComment);
    // The length fits 16 bits because WriteArchive checked the comment before the first item; the
    // comment must not grow after that.
    WriteBytes(stream, EncodeEndOfCentralDir(entries, centralDirSize, centralDirectoryOffset_,
                                             static_cast<std::uint16_t>(comment.size())));
    WriteBytes(stream, comment);
}

} // namespace zpack
