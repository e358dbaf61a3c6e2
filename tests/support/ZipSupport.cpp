/*
 * Reads a finished ZIP archive back for the tests in two independent ways. ParseZipArchive works
 * from the end of the file: it finds the end record, lets a ZIP64 record replace its values, then
 * walks the central directory; ParseLocalHeader and ParseZip64Extra look closer at single entries.
 * The other way runs outside programs (unzip, 7z, Python, bsdtar, Java) and hands back their
 * status and output. Structural errors found by the parser raise std::runtime_error, while
 * ExpectReadersAccept and UnzipEntry record test failures and go on.
 */
#include "support/ZipSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zpack::test {

namespace {

// Format constants restated here on purpose: the reader must not share them with the writer.
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kZip64EndSig = 0x06064B50;
constexpr std::uint32_t kLocatorSig = 0x07064B50;
// The end record without its comment, so also the size of the smallest possible archive.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
// The fixed part of the ZIP64 end record; its RecordSize field is stored but not used to read
// further.
constexpr std::size_t kZip64EndSize = 56;

// Raises instead of using a gtest assertion, so parsing stops at the first bad field and no
// half-read structure is returned.
void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error("malformed archive: " + what);
}

std::uint64_t FileSizeOf(const std::string& path)
{
    // Opening at the end (ate) makes the first tellg the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Require(static_cast<bool>(in), "cannot open " + path);
    return static_cast<std::uint64_t>(in.tellg());
}

} // namespace

// Returns the first block with the id, or nullptr. The pointer leads into ExtraBlocks, so it holds
// only while this header lives and its blocks are unchanged.
const TParsedExtraBlock* TParsedCentralHeader::FindExtra(std::uint16_t id) const
{
    for (const auto& block : ExtraBlocks)
        if (block.Id == id)
            return &block;
    return nullptr;
}

std::uint16_t Le16(const std::string& bytes, std::size_t at)
{
    // Le32 and Le64 are built from this function, so this one check guards every multi-byte read
    // against running past the data.
    Require(at + 2 <= bytes.size(), "short read");
    // The casts to an unsigned byte stop a char such as 0xFF from being sign-extended and filling
    // the high bits. The bytes 50 4B give 0x4B50.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    // The high half is widened before the shift, because a 16-bit value is promoted to int and
    // 0x8000 or more would not fit after moving 16 bits. The bytes 50 4B 01 02 give 0x4B50 |
    // 0x0201 << 16 = 0x02014B50, the central signature.
    return Le16(bytes, at) | static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

std::uint64_t Le64(const std::string& bytes, std::size_t at)
{
    return Le32(bytes, at) | static_cast<std::uint64_t>(Le32(bytes, at + 4)) << 32;
}

// Gives fewer bytes than count, without an error, when the file ends first; a caller that needs
// the whole range has to compare the size. The buffer is allocated at full count before reading.
std::string ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    Require(static_cast<bool>(in), "cannot open " + path);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Stores the signature without judging it, and leaves 32-bit sizes as written, so a test can check
// the raw fields itself.
TParsedLocalHeader ParseLocalHeader(const std::string& path, std::uint64_t offset)
{
    const std::string b = ReadFileRange(path, offset, 30);
    Require(b.size() == 30, "local header beyond the end");
    TParsedLocalHeader h;
    h.Offset = offset;
    h.Signature = Le32(b, 0);
    h.VersionNeeded = Le16(b, 4);
    h.Flags = Le16(b, 6);
    h.Method = Le16(b, 8);
    h.ModTime = Le16(b, 10);
    h.ModDate = Le16(b, 12);
    h.Crc32 = Le32(b, 14);
    h.CompressedSize = Le32(b, 18);
    h.UncompressedSize = Le32(b, 22);
    h.NameLength = Le16(b, 26);
    h.ExtraLength = Le16(b, 28);
    h.Name = ReadFileRange(path, offset + 30, h.NameLength);
    h.Extra = ReadFileRange(path, offset + 30 + h.NameLength, h.ExtraLength);
    // Data starts after the 30 fixed bytes, the name and the extra field: a header at 100 with a
    // 5-byte name and 20 extra bytes puts it at 155.
    h.DataOffset = offset + 30 + h.NameLength + h.ExtraLength;
    return h;
}

// The block holds a 64-bit value only for a header field that is 0xFFFFFFFF, so the entry's own
// fields decide how the block is read. Without a block the result stays as constructed.
TParsedZip64Extra ParseZip64Extra(const TParsedCentralHeader& entry)
{
    TParsedZip64Extra values;
    const TParsedExtraBlock* block = entry.FindExtra(0x0001);
    if (block == nullptr)
        return values;
    const std::string data(block->Data.begin(), block->Data.end());
    std::size_t at = 0;
    // The order of these three steps is the format's order, and at advances only past values that
    // are there. If only the offset is 0xFFFFFFFF, it is read at 0, not at 16. A block that is too
    // short fails inside Le64.
    if (entry.UncompressedSize == 0xFFFFFFFF) {
        values.UncompressedSize = Le64(data, at);
        at += 8;
    }
    if (entry.CompressedSize == 0xFFFFFFFF) {
        values.CompressedSize = Le64(data, at);
        at += 8;
    }
    if (entry.LocalHeaderOffset == 0xFFFFFFFF) {
        values.LocalHeaderOffset = Le64(data, at);
        at += 8;
    }
    // Catches surplus values: a 16-byte block with just one saturated field leaves at at 8 and is
    // refused.
    Require(at == data.size(), "ZIP64 block size does not match its 0xFFFFFFFF fields");
    return values;
}

TParsedArchive ParseZipArchive(const std::string& path)
{
    TParsedArchive archive;
    archive.FileSize = FileSizeOf(path);
    // Also keeps tailSize - kEndSize below from wrapping around, as both are unsigned.
    Require(archive.FileSize >= kEndSize, "too short");

    // The end record: at the end when there is no comment, else search backwards.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(archive.FileSize, kEndSize + 0xFFFF));
    // A comment is at most 0xFFFF bytes, so the end record must start within the last 65,557
    // bytes; only those are loaded, however large the archive is.
    const std::uint64_t tailStart = archive.FileSize - tailSize;
    const std::string tail = ReadFileRange(path, tailStart, tailSize);
    std::size_t endAt = std::string::npos;
    // The test comes before the decrement, so at runs from tailSize - 22 down to 0 without
    // wrapping. In a 22-byte file it starts at 1 and the body runs once, with 0.
    for (std::size_t at = tailSize - kEndSize + 1; at-- > 0;) {
        // A signature alone could be chance bytes in a comment, so the record's comment must also
        // end exactly at the end of the file. With a 10-byte comment the record is accepted 32
        // bytes before the end.
        if (Le32(tail, at) == kEndSig && at + kEndSize + Le16(tail, at + 20) == tailSize) {
            endAt = at;
            break;
        }
    }
    Require(endAt != std::string::npos, "no end of central directory record");
    TParsedEnd& end = archive.End;
    end.Offset = tailStart + endAt;
    end.ThisDisk = Le16(tail, endAt + 4);
    end.CentralDirDisk = Le16(tail, endAt + 6);
    end.EntriesOnDisk = Le16(tail, endAt + 8);
    end.TotalEntries = Le16(tail, endAt + 10);
    end.CentralDirSize = Le32(tail, endAt + 12);
    end.CentralDirOffset = Le32(tail, endAt + 16);
    end.CommentLength = Le16(tail, endAt + 20);
    end.Comment = tail.substr(endAt + kEndSize, end.CommentLength);

    // Widened copies of the end record's values; a ZIP64 record replaces them below, while
    // archive.End keeps what was written.
    std::uint64_t cdOffset = end.CentralDirOffset;
    std::uint64_t cdSize = end.CentralDirSize;
    std::uint64_t entries = end.TotalEntries;
    // The locator, when there is one, stands directly before the end record. The check keeps the
    // subtraction from wrapping when fewer than 20 bytes precede it.
    if (end.Offset >= kLocatorSize) {
        const std::string l = ReadFileRange(path, end.Offset - kLocatorSize, kLocatorSize);
        if (Le32(l, 0) == kLocatorSig) {
            TParsedZip64Locator locator;
            locator.Offset = end.Offset - kLocatorSize;
            locator.Zip64EndDisk = Le32(l, 4);
            locator.Zip64EndOffset = Le64(l, 8);
            locator.TotalDisks = Le32(l, 16);
            archive.Locator = locator;

            const std::string z = ReadFileRange(path, locator.Zip64EndOffset, kZip64EndSize);
            // Once a locator is found, the record it points to must exist; there is no falling
            // back to the 32-bit values.
            Require(z.size() == kZip64EndSize && Le32(z, 0) == kZip64EndSig, "no ZIP64 end record at the locator's offset");
            TParsedZip64End zip64;
            zip64.Offset = locator.Zip64EndOffset;
            zip64.RecordSize = Le64(z, 4);
            zip64.VersionMadeBy = Le16(z, 12);
            zip64.VersionNeeded = Le16(z, 14);
            zip64.ThisDisk = Le32(z, 16);
            zip64.CentralDirDisk = Le32(z, 20);
            zip64.EntriesOnDisk = Le64(z, 24);
            zip64.TotalEntries = Le64(z, 32);
            zip64.CentralDirSize = Le64(z, 40);
            zip64.CentralDirOffset = Le64(z, 48);
            archive.Zip64End = zip64;
            // The ZIP64 values win even where the end record's own fields are not saturated.
            cdOffset = zip64.CentralDirOffset;
            cdSize = zip64.CentralDirSize;
            entries = zip64.TotalEntries;
        }
    }

    const std::string cd = ReadFileRange(path, cdOffset, static_cast<std::size_t>(cdSize));
    // ReadFileRange shortens its result at the end of the file, so a size mismatch means the
    // directory claims more than the file has.
    Require(cd.size() == cdSize, "central directory beyond the end");
    std::size_t at = 0;
    // The entry count drives the loop, not the bytes left; the check after the loop makes the two
    // agree.
    for (std::uint64_t n = 0; n < entries; ++n) {
        Require(at + 46 <= cd.size(), "central header beyond the directory");
        TParsedCentralHeader h;
        h.Offset = cdOffset + at;
        h.Signature = Le32(cd, at);
        Require(h.Signature == kCentralSig, "bad central header signature");
        h.VersionMadeBy = Le16(cd, at + 4);
        h.VersionNeeded = Le16(cd, at + 6);
        h.Flags = Le16(cd, at + 8);
        h.Method = Le16(cd, at + 10);
        h.ModTime = Le16(cd, at + 12);
        h.ModDate = Le16(cd, at + 14);
        h.Crc32 = Le32(cd, at + 16);
        h.CompressedSize = Le32(cd, at + 20);
        h.UncompressedSize = Le32(cd, at + 24);
        h.NameLength = Le16(cd, at + 28);
        h.ExtraLength = Le16(cd, at + 30);
        h.CommentLength = Le16(cd, at + 32);
        h.DiskNumberStart = Le16(cd, at + 34);
        h.InternalAttributes = Le16(cd, at + 36);
        h.ExternalAttributes = Le32(cd, at + 38);
        h.LocalHeaderOffset = Le32(cd, at + 42);
        at += 46;
        // Has to come before the substr calls, which would quietly cut a field that is too long
        // instead of failing.
        Require(at + h.NameLength + h.ExtraLength + h.CommentLength <= cd.size(), "central header fields beyond the directory");
        h.Name = cd.substr(at, h.NameLength);
        at += h.NameLength;
        h.Extra = cd.substr(at, h.ExtraLength);
        at += h.ExtraLength;
        h.Comment = cd.substr(at, h.CommentLength);
        at += h.CommentLength;
        // Each block is a 2-byte id, a 2-byte size and its data. A block with 8 data bytes moves e
        // by 12, and an empty one still moves it by 4, so the loop ends.
        for (std::size_t e = 0; e < h.Extra.size();) {
            Require(e + 4 <= h.Extra.size(), "extra block header cut off");
            TParsedExtraBlock block;
            block.Id = Le16(h.Extra, e);
            const std::size_t size = Le16(h.Extra, e + 2);
            Require(e + 4 + size <= h.Extra.size(), "extra block data cut off");
            block.Data.assign(h.Extra.begin() + static_cast<std::ptrdiff_t>(e + 4),
                              h.Extra.begin() + static_cast<std::ptrdiff_t>(e + 4 + size));
            h.ExtraBlocks.push_back(std::move(block));
            e += 4 + size;
        }
        archive.Entries.push_back(std::move(h));
    }
    // Bytes left over after the last counted header are refused. An empty archive passes with 0 on
    // both sides.
    Require(at == cd.size(), "central directory size does not match its headers");
    return archive;
}

std::uint32_t PythonCrc32(const std::string& path)
{
    std::string out;
    // The script stands in single quotes for the shell, so it may use only double quotes itself.
    // Standard error stays out of the output because std::stoul needs the number first; it ignores
    // the line end after it.
    const int status = RunCommand("python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
                                      ShellQuote(path),
                                  &out, false);
    if (status != 0)
        throw std::runtime_error("python3 crc32 failed on " + path);
    return static_cast<std::uint32_t>(std::stoul(out));
}

// Like the other tool runners, it returns the status unjudged, with error messages merged into
// Output, so a test can also expect a failure.
TToolResult UnzipTest(const std::string& archive)
{
    TToolResult result;
    result.Status = RunCommand("unzip -t " + ShellQuote(archive), &result.Output);
    return result;
}

TToolResult SevenZipTest(const std::string& archive)
{
    TToolResult result;
    result.Status = RunCommand("7z t " + ShellQuote(archive), &result.Output);
    return result;
}

TToolResult PythonZipTest(const std::string& archive)
{
    // Names are printed before the data is checked, so Output lists them even for a damaged
    // archive. testzip returns the first bad entry's name or None; an exception in Python also
    // ends with a non-zero status.
    static const char* const kScript =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for info in z.infolist():\n"
        "        print(info.filename)\n"
        "    bad = z.testzip()\n"
        "    if bad is not None:\n"
        "        print('BAD', bad)\n"
        "        sys.exit(1)\n"
        "print('OK')\n";
    TToolResult result;
    result.Status = RunCommand("python3 -c " + ShellQuote(kScript) + " " + ShellQuote(archive), &result.Output);
    return result;
}

TToolResult BsdtarList(const std::string& archive)
{
    TToolResult result;
    result.Status = RunCommand("bsdtar -tf " + ShellQuote(archive), &result.Output);
    return result;
}

TToolResult JavaStreamRead(const std::string& archive)
{
    TToolResult result;
    result.Status = RunCommand("java " + ShellQuote(ZPACK_JAVA_ZIP_CHECK) + " " + ShellQuote(archive), &result.Output);
    return result;
}

// Expects four tab-separated fields per line and skips other lines, such as messages mixed into
// the output. A line with the fields a, 5, 3 and x gives one entry; a second or third field that
// does not start as a number makes std::stoull raise.
std::vector<TStreamedEntry> ParseStreamListing(const std::string& output)
{
    std::vector<TStreamedEntry> entries;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() != 4)
            continue;
        entries.push_back({fields[0], std::stoull(fields[1]), std::stoull(fields[2]), fields[3]});
    }
    return entries;
}

// Keeps the central directory's order and any duplicate names.
std::vector<std::string> EntryNames(const TParsedArchive& archive)
{
    std::vector<std::string> names;
    for (const auto& entry : archive.Entries)
        names.push_back(entry.Name);
    return names;
}

std::string UnzipEntry(const std::string& archive, const std::string& name)
{
    std::string out;
    // Standard error is left out so that messages do not mix with the entry's bytes. A failed run
    // marks the test as failed, yet whatever was printed is still returned.
    EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote(name), &out, false), 0)
        << "unzip -p " << archive << " " << name;
    return out;
}

void ExpectReadersAccept(const std::string& archive, bool withSevenZip)
{
    // Long listings (thousands of entries) are cut: the end says what went wrong.
    const auto tail = [](const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; };
    // EXPECT rather than ASSERT lets every reader run, so one failure does not hide what the
    // others say.
    const auto unzip = UnzipTest(archive);
    EXPECT_EQ(unzip.Status, 0) << "unzip -t: " << tail(unzip.Output);
    const auto python = PythonZipTest(archive);
    EXPECT_EQ(python.Status, 0) << "python zipfile: " << tail(python.Output);
    const auto bsdtar = BsdtarList(archive);
    EXPECT_EQ(bsdtar.Status, 0) << "bsdtar -tf: " << tail(bsdtar.Output);
    if (withSevenZip) {
        const auto sevenZip = SevenZipTest(archive);
        EXPECT_EQ(sevenZip.Status, 0) << "7z t: " << tail(sevenZip.Output);
    }
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform. Any
// byte value can occur, zero included, so the result must be handled by its size and not as a C
// string.
std::string RandomText(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>(engine() >> 24);
    return text;
}

} // namespace zpack::test
