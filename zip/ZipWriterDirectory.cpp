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

template <typename Container> void WriteBytes(TStream& stream, const Container& bytes)
{
    WriteBytes(stream, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

void TZipWriter::WriteLocalHeaders(TStream& stream)
{
    centralDirectoryOffset_ = static_cast<std::uint64_t>(stream.Position());
    for (TCentralDirectoryFileHeaderEx& record : centralDirectory_) {
        if (record.Excluded)
            continue;
        const std::uint16_t versionNeeded = VersionNeeded(record);
        stream.SetPosition(static_cast<std::int64_t>(record.RelativeOffsetOfLocalHeader));
        WriteBytes(stream, EncodeLocalFileHeader(record));
        if ((record.Header.GeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0) {
            stream.Seek(static_cast<std::int64_t>(record.Header.FileNameLength + record.CompressedSize),
                        TSeekOrigin::soCurrent);
            WriteBytes(stream, EncodeDataDescriptor(record));
        }
        record.Header.VersionNeededToExtract = versionNeeded;
        record.Header.CompressedSize = CapTo32(record.CompressedSize);
        record.Header.UncompressedSize = CapTo32(record.UncompressedSize);
        record.Header.RelativeOffsetOfLocalHeader = CapTo32(record.RelativeOffsetOfLocalHeader);
        maxVersionNeeded_ = std::max(maxVersionNeeded_, versionNeeded);
    }
    stream.SetPosition(static_cast<std::int64_t>(centralDirectoryOffset_));
}

std::vector<std::uint8_t> TZipWriter::CollectExtraBlocks(std::int32_t index)
{
    std::vector<std::uint8_t> blocks;
    if (!OnCentralExtraData)
        return blocks;
    TMemoryStream data;
    for (std::int32_t blockNumber = 0;; ++blockNumber) {
        std::uint16_t headerId = 0;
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
        TCentralDirectoryFileHeaderEx& record = centralDirectory_[i];
        if (record.Excluded)
            continue;
        const std::vector<std::uint8_t> zip64 = EncodeZip64ExtraBlock(record);
        const std::vector<std::uint8_t> ntfs = EncodeNtfsExtraBlock(record.FileAttributes);
        const std::vector<std::uint8_t> caller = CollectExtraBlocks(static_cast<std::int32_t>(i));
        record.Header.ExtraFieldLength = static_cast<std::uint16_t>(zip64.size() + ntfs.size() + caller.size());

        const bool utf8 = (record.Header.GeneralPurposeBitFlag & kZipFlagUtf8) != 0;
        WriteBytes(stream, EncodeCentralFileHeader(record.Header));
        WriteBytes(stream, EncodeEntryText(record.EntryName, utf8));
        WriteBytes(stream, zip64);
        WriteBytes(stream, ntfs);
        WriteBytes(stream, caller);
        WriteBytes(stream, EncodeEntryText(record.EntryComment, utf8));
    }
}

void TZipWriter::WriteEndRecords(TStream& stream)
{
    const auto end = static_cast<std::uint64_t>(stream.Position());
    const std::uint64_t centralDirSize = end - centralDirectoryOffset_;
    const auto entries = static_cast<std::uint64_t>(items_.size()) - static_cast<std::uint64_t>(excludedCount_);
    if (ArchiveNeedsZip64End(centralDirectoryOffset_, centralDirSize, entries)) {
        WriteBytes(stream, EncodeZip64EndRecord(maxVersionNeeded_, entries, centralDirSize, centralDirectoryOffset_));
        WriteBytes(stream, EncodeZip64Locator(end));
    }
    // The archive comment is OEM whatever the names are.
    const std::string comment = AnsiToOem(ArchiveComment);
    WriteBytes(stream, EncodeEndOfCentralDir(entries, centralDirSize, centralDirectoryOffset_,
                                             static_cast<std::uint16_t>(comment.size())));
    WriteBytes(stream, comment);
}

} // namespace zpack
