// The ZIP reader: the end records (ZIP64 too), the central directory, and each entry's local
// header and data, checked against each other as it reads them.
//
// Any bytes are acceptable input. Everything that does not add up raises EZipReader with a
// message in Russian that names the record and its offset in the file; nothing is read or
// allocated before the counts, sizes and offsets that lead to it have been checked against
// the file's size. Memory stays bounded: the directory takes what the file holds, an
// entry's data passes through two fixed buffers, and inflating stops at the size the
// headers declare.
#pragma once

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zpack {

namespace zipreader {
struct TRecordName;
class TReadWindow;
}

// The archive (or one of its entries) is not what its records say.
ZPACK_DECLARE_EXCEPTION(EZipReader, Exception);

// What an entry becomes when it is unpacked.
enum class TZipEntryType : std::uint8_t {
    zetFile,
    zetFolder,  // the name ends with "/", or the attributes mark a directory
    zetSymlink, // the Unix mode in the attributes is a symbolic link
    zetSpecial, // the Unix mode is a device, a FIFO or a socket
};

// What external attributes alone make of an entry, as unzip, 7-Zip and libarchive read them
// whatever the host: the Unix file type of the high 16 bits (a link, a folder, a device, a
// FIFO or a socket), else the MS-DOS directory bit; zetFile for none of them.
TZipEntryType ZipAttributesType(std::uint32_t externalAttributes);

// The three times of an NTFS extra block, as FILETIME ticks (UTC).
struct TZipNtfsTimes {
    std::uint64_t LastWriteTime = 0;
    std::uint64_t LastAccessTime = 0;
    std::uint64_t CreationTime = 0;
};

// One entry as its central directory header describes it, with the 64-bit values of a ZIP64
// extra block already in place of the capped 32-bit fields.
struct TZipReaderEntry {
    std::size_t Index = 0;            // position in the central directory, from 0
    std::string Name;                 // UTF-8: decoded from CP866, or checked UTF-8 when bit 11
                                      // is set (a malformed byte becomes U+FFFD)
    std::string RawName;              // the bytes as stored
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;        // MS-DOS time and date
    std::uint16_t ModDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;
    std::uint64_t LocalHeaderOffset = 0;
    std::uint64_t CentralHeaderOffset = 0;
    std::uint32_t ExternalAttributes = 0;
    std::string Comment;              // raw bytes
    std::optional<TZipNtfsTimes> NtfsTimes;
    bool HasZip64Block = false;       // the central header carries a ZIP64 extra block

    bool Utf8Name() const;
    // The host byte of "version made by" (0 MS-DOS, 3 Unix, 10 NTFS, ...).
    std::uint8_t Host() const { return static_cast<std::uint8_t>(VersionMadeBy >> 8); }
    // The Unix file type (the S_IFMT bits of a mode) that the high 16 bits of the external
    // attributes give, as unzip, 7-Zip and libarchive read them whatever the host; 0 when
    // they give none.
    std::uint32_t UnixFileType() const;
    // By the name and the external attributes (ZipAttributesType), as the unpacking programs
    // decide it; a type they treat as a plain file (none, or S_IFREG) is zetFile.
    TZipEntryType Type() const;
    bool IsFolder() const { return Type() == TZipEntryType::zetFolder; }
};

// Receives an entry's data in order, in pieces of any size (never empty).
using TZipDataSink = std::function<void(const std::uint8_t* data, std::size_t count)>;

class TZipReader {
public:
    // Reads the end record (searched for over the last 64 KiB + 22 bytes), the ZIP64 end
    // record and locator when present, the whole central directory and the layout of each
    // entry's local header of the archive in stream, which the reader uses but never owns: it
    // must outlive the reader and must not be moved by anybody else while a call runs.
    // Raises EZipReader when the records do not hold together: the entries (local header,
    // data, data descriptor), the directory and the end records must cover the file exactly,
    // from offset 0 to its end, each where the next one's offset says, with no byte left over
    // and no end-record signature in the archive comment, so that no other program can find
    // another entry or directory in it. Only zero bytes may follow the end record and its
    // comment (bsdtar pads what it writes to a pipe to a block of 10,240 bytes), as long as
    // the record lies in the last 64 KiB + 22 bytes, where every reader looks for it. Raises
    // what the stream raises (EReadError) when reading fails.
    explicit TZipReader(TStream& stream);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    std::uint64_t ArchiveSize() const { return archiveSize_; }
    const std::vector<TZipReaderEntry>& Entries() const { return entries_; }
    bool HasZip64EndRecord() const { return zip64End_; }
    std::uint64_t CentralDirectoryOffset() const { return centralDirOffset_; }
    std::uint64_t CentralDirectorySize() const { return centralDirSize_; }
    std::string ArchiveComment() const { return archiveComment_; }
    // The zero bytes after the end record and its comment.
    std::uint64_t TrailingZeros() const { return archiveSize_ - endRecordEnd_; }

    // Reads entry index: refuses an entry that other programs would read otherwise (an
    // unknown flag bit, a version needed above 4.5, a Unicode Path or Comment block that does
    // not give its very name or comment, or that gives the name without bit 11 in an archive
    // with data descriptors, a libarchive block that gives another type than a plain file),
    // checks its local header against its central header (signature, flags but
    // bit 3, which the local header alone may set, method, CRC-32, sizes, name; a ZIP64 block,
    // there as in the central header, must hold exactly the values of the fields that are
    // 0xFFFFFFFF, in the order size, compressed size, offset, disk, which is how unzip, 7-Zip
    // and libarchive read it, and without one a 0xFFFFFFFF size is that size), then passes its
    // data, stored or inflated, to sink and checks the length and the CRC-32 of what came out,
    // and the data descriptor when the local header's bit 3 is set. A stored entry with a data
    // descriptor is read as a streaming reader reads it too, which ends the entry at the first
    // descriptor signature followed by the CRC-32 of the data before it: the descriptor must be
    // signed, and no such signature may come earlier. Raises EZipReader (an index out of range
    // included); a sink or OnProgress may raise anything, which ends the read and goes on to
    // the caller. Sink may be empty to test the entry only.
    void ReadEntry(std::size_t index, const TZipDataSink& sink);

    // The entry's data as one string. Raises EZipReader without reading anything when the
    // entry declares more than maxSize bytes.
    std::string ReadEntryToString(std::size_t index, std::uint64_t maxSize);

    // Called during ReadEntry with the number of stored bytes just read (before they are
    // unpacked); the sum over an entry is its compressed size.
    std::function<void(std::uint64_t packedBytes)> OnProgress;

private:
    class TInflater;
    struct TBuffers;

    void ReadEndRecords();
    void ReadZip64EndRecords();
    void ReadCentralDirectory();
    // Reads the central header's ZIP64 and NTFS blocks into entry; true when it holds a block
    // that ReadEntry judges.
    bool ReadExtraBlocks(TZipReaderEntry& entry, const std::uint8_t* extra, std::size_t length, std::uint32_t& disk,
                         const zipreader::TRecordName& record);
    void CheckCentralBlocks(const TZipReaderEntry& entry);
    void CheckLayout();
    // Reads count bytes at offset (which must lie inside the archive) into buffer.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    std::string ReadBytesAt(std::uint64_t offset, std::size_t count);
    std::uint64_t CheckLocalHeader(const TZipReaderEntry& entry, bool& zip64Descriptor);
    void ReadData(const TZipReaderEntry& entry, std::uint64_t dataOffset, bool descriptor, const TZipDataSink& sink);
    void CheckDataDescriptor(const TZipReaderEntry& entry, std::uint64_t offset, bool zip64);

    TStream& stream_;
    std::uint64_t archiveSize_ = 0;
    std::uint64_t endRecordOffset_ = 0;
    std::uint64_t endRecordEnd_ = 0; // after its comment: zero bytes may follow
    std::uint64_t directoryEnd_ = 0; // where the end records begin
    bool zip64End_ = false;
    std::uint64_t entryCount_ = 0;
    std::uint64_t centralDirOffset_ = 0;
    std::uint64_t centralDirSize_ = 0;
    std::string archiveComment_;
    std::vector<TZipReaderEntry> entries_;
    // Per entry, from the layout of its local header: where its data begins, and where the
    // next entry (or the directory) begins, which its data and data descriptor reach exactly.
    std::vector<std::uint64_t> dataOffsets_;
    std::vector<std::uint64_t> spanEnds_;
    // Per entry, its local header's flags: bit 3 there says whether a data descriptor follows.
    std::vector<std::uint16_t> localFlags_;
    bool anyDescriptor_ = false;
    // Per entry, the length of its central header's extra field when it holds a block that
    // ReadEntry judges (Unicode Path or Comment, libarchive's), else 0: the field is read again
    // then, rather than kept for every entry.
    std::vector<std::uint16_t> judgedExtraLengths_;
    // Made on the first read of data and kept for the next entries.
    std::unique_ptr<TBuffers> buffers_;
    // Local headers and data descriptors, read through one window (made by CheckLayout).
    std::unique_ptr<zipreader::TReadWindow> headers_;
};

// "«name»" for messages: the name with control characters written as \xNN.
std::string QuoteEntryName(const std::string& name);

} // namespace zpack
