// Archives from the writer, read back by independent readers and by a byte parse of every
// record field.
#include "platform/FileTime.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace zpack {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr std::int64_t kPinnedMtime = 1614834367; // 2021-03-04 05:06:07 UTC
constexpr std::int64_t kPinnedAtime = 1614834467; // 100 s later
// DOS times count in steps of two seconds, so 7 s is stored as 3 and reads back as 6 s. The value
// is 10240 + 192 + 3 = 10435.
constexpr std::uint16_t kPinnedDosTime = 5 << 11 | 6 << 5 | 3; // seconds halved
// Years count from 1980: 41 << 9 is 20992, plus 96 for March and 4 for the day gives 21092.
constexpr std::uint16_t kPinnedDosDate = (2021 - 1980) << 9 | 3 << 5 | 4;

void PinTimes(const std::string& path)
{
    // utimensat takes the access time first and the modification time second. The two constants
    // differ by 100 s so that a swap in the NTFS block would be noticed.
    const struct timespec times[2] = {{kPinnedAtime, 0}, {kPinnedMtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One tick is 100 ns, so a second is 10,000,000 ticks and nanoseconds are cut, not rounded: 250 ns
// gives 2 ticks. kUnixEpochTicks then moves the origin from 1970 to that of FILETIME.
std::uint64_t TicksOf(std::int64_t seconds, std::uint32_t nanoseconds = 0)
{
    return static_cast<std::uint64_t>(seconds) * 10000000ULL + nanoseconds / 100 + kUnixEpochTicks;
}

// The birth time of a file in FILETIME ticks as `stat` reports it; 0 when unknown.
std::uint64_t BirthTicks(const std::string& path)
{
    // The format asks for nine decimals, as in "1614834367.123456789", so the part after the dot
    // can be taken as whole nanoseconds without scaling. A failing command counts as an unknown
    // birth time.
    std::string out;
    if (RunCommand("stat -c %.9W " + ShellQuote(path), &out, false) != 0)
        return 0;
    const auto dot = out.find('.');
    const std::int64_t seconds = std::stoll(out.substr(0, dot));
    // stat prints 0 seconds when the file system keeps no birth time. This must return before
    // TicksOf, which would turn it into the nonzero tick count of 1970.
    if (seconds == 0)
        return 0;
    // Without a dot, substr(0, npos) above has already taken the whole text as seconds, and the
    // fraction is 0.
    const auto nanoseconds = dot == std::string::npos ? 0u : static_cast<std::uint32_t>(std::stoul(out.substr(dot + 1, 9)));
    return TicksOf(seconds, nanoseconds);
}

// The index formula picks words 0, 1, 2, 4, 5, 0 and so on: the same text on every run, full of
// repeats for the compressor, yet not one plain cycle. The result is cut to an exact byte count,
// which may split a two-byte Cyrillic letter, so treat it as bytes and not as valid UTF-8.
std::string WordText(std::size_t size)
{
    static const char* const words[] = {"заявка ", "scan ", "request ", "FileList ", "\r\n", "пакет "};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += words[(i * 7 + i / 3) % 6];
    text.resize(size);
    return text;
}

// Pins the time zone to UTC so DOS times are known; restores it afterwards.
class WriterArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied because the pointer from getenv may no longer hold after setenv.
        // tzset then makes the C library take up the new zone for the conversions that follow.
        if (const char* tz = std::getenv("TZ"))
            savedTz_ = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    void TearDown() override
    {
        // A variable that was not set has to be removed again: an empty TZ is not the same as
        // none. The final tzset applies the restored zone to later tests in the process.
        if (savedTz_)
            ::setenv("TZ", savedTz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Writes a file with pinned times and returns its path.
    std::string MakeFile(const std::string& name, const std::string& content)
    {
        const std::string path = dir / name;
        WriteFile(path, content);
        // Times are pinned after the content is written, since writing would set the modification
        // time to the present again.
        PinTimes(path);
        return path;
    }

    TTestDir dir;

private:
    // Holds no value when TZ was not set at all, which TearDown tells apart from a TZ that was set
    // to an empty string.
    std::optional<std::string> savedTz_;
};

// --- Every level through every reader -----------------------------------------------------

class WriterArchiveLevels : public WriterArchive, public ::testing::WithParamInterface<TZipCompressionLevel> {};

// The same inputs go through each compression level. Acceptance by the readers alone would not
// prove the content, so the archive is also unpacked and compared byte for byte with the strings
// in the map.
TEST_P(WriterArchiveLevels, ReadersAcceptAndExtractTheSourceBytes)
{
    // The four contents cover text that shrinks well, random data, no data at all and a single
    // byte.
    const std::map<std::string, std::string> files = {
        {"text.txt", WordText(300000)},
        {"random.bin", RandomText(150000, 7)},
        {"empty.dat", ""},
        {"one.txt", "1"},
    };
    TZipWriter writer(false, GetParam(), "");
    for (const auto& [name, content] : files)
        ASSERT_GE(writer.AddSourceFile(MakeFile(name, content), "in/" + name), 0);
    WIN32_FILE_ATTRIBUTE_DATA folder;
    folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // The name is given with a backslash, and the folder is looked for below as in/sub.
    writer.AddFolderEntry("in\\sub", folder);

    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    ExpectReadersAccept(archive);

    // -o makes unzip overwrite without asking, so the test cannot stop at a prompt.
    ASSERT_EQ(RunCommand("unzip -q -o " + ShellQuote(archive) + " -d " + ShellQuote(dir / "x")), 0);
    for (const auto& [name, content] : files)
        EXPECT_EQ(ReadFile(dir / "x/in/" + name), content) << name;
    // No file lies in in/sub, so the directory can only have come from its own folder entry.
    EXPECT_TRUE(fs::is_directory(dir / "x/in/sub"));
}

INSTANTIATE_TEST_SUITE_P(Archive, WriterArchiveLevels,
                         ::testing::Values(TZipCompressionLevel::zclStore, TZipCompressionLevel::zclFastest,
                                           TZipCompressionLevel::zclNormal, TZipCompressionLevel::zclMaximum),
                         [](const auto& info) { return std::string(ToString(info.param)); });

// --- Field by field ---------------------------------------------------------------------------

struct TFieldCase {
    TZipCompressionLevel Level;
    std::uint16_t Flags;
    std::uint16_t Method;
};

std::ostream& operator<<(std::ostream& out, const TFieldCase& c)
{
    return out << c.Level;
}

class WriterArchiveFields : public WriterArchive, public ::testing::WithParamInterface<TFieldCase> {};

// Every field is compared with a value worked out apart from the writer: sizes from the file
// system, checksums from Python, times from the pinned constants. Two running sums, expectedOffset
// and centralSize, follow the layout from record to record, so a gap or an overlap shows up at the
// item where it occurs.
TEST_P(WriterArchiveFields, LocalAndCentralRecordsHoldTheExpectedValues)
{
    const TFieldCase& c = GetParam();
    const std::string a = MakeFile("a.txt", WordText(100000));
    const std::string b = MakeFile("b.bin", RandomText(70000, 3));
    const std::string ro = MakeFile("ro.txt", "read only");
    // Without write permission the file counts as read-only, which adds 0x01 to the archive
    // attribute 0x20 and gives the 0x21 expected below.
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);

    TZipWriter writer(false, c.Level, "");
    // The returned indexes are asserted because the arrays of sources, names and attributes below
    // are matched to the parsed entries by position.
    ASSERT_EQ(writer.AddSourceFile(a, ""), 0);
    ASSERT_EQ(writer.AddSourceFile(b, "dir\\b.bin"), 1);
    ASSERT_EQ(writer.AddSourceFile(ro, ""), 2);
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    EXPECT_EQ(writer.MaxVersionNeeded(), 20);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 3u);
    // Three small items fit the classic 16-bit and 32-bit fields, so no Zip64 record may appear.
    EXPECT_FALSE(parsed.Locator.has_value());
    EXPECT_FALSE(parsed.Zip64End.has_value());

    const std::string sources[] = {a, b, ro};
    const std::string names[] = {"a.txt", "dir/b.bin", "ro.txt"};
    const std::uint32_t attributes[] = {0x20, 0x20, 0x21};
    std::uint64_t expectedOffset = 0;
    std::uint64_t centralSize = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const TParsedCentralHeader& e = parsed.Entries[i];
        const std::uint64_t size = fs::file_size(sources[i]);
        EXPECT_EQ(e.Signature, 0x02014B50u);
        // The low byte, 63, stands for version 6.3 of the format. The high byte, 0, names MS-DOS
        // as the host, which is why the external attributes are DOS attribute bits.
        EXPECT_EQ(e.VersionMadeBy, 63);
        EXPECT_EQ(e.VersionNeeded, 20);
        EXPECT_EQ(e.Flags, c.Flags);
        EXPECT_EQ(e.Method, c.Method);
        EXPECT_EQ(e.ModTime, kPinnedDosTime);
        EXPECT_EQ(e.ModDate, kPinnedDosDate);
        EXPECT_EQ(e.Crc32, PythonCrc32(sources[i]));
        EXPECT_EQ(e.UncompressedSize, size);
        // The compressed size can be foretold only for stored data, where it equals the source
        // size. Deflated sizes are checked indirectly, through the offsets of the following
        // records.
        if (c.Level == TZipCompressionLevel::zclStore) {
            EXPECT_EQ(e.CompressedSize, size);
        }
        EXPECT_EQ(e.Name, names[i]);
        EXPECT_EQ(e.NameLength, names[i].size());
        EXPECT_EQ(e.CommentLength, 0);
        EXPECT_EQ(e.DiskNumberStart, 0);
        EXPECT_EQ(e.InternalAttributes, 0);
        EXPECT_EQ(e.ExternalAttributes, attributes[i]);
        EXPECT_EQ(e.LocalHeaderOffset, expectedOffset) << "items lie one after another from offset 0";

        // The NTFS block depends on the creation time, which not every file system keeps, so the
        // expectation follows what stat reports for this very file.
        const std::uint64_t birth = BirthTicks(sources[i]);
        if (birth == 0) {
            EXPECT_EQ(e.ExtraLength, 0) << "no creation time, no NTFS block";
        } else {
            // 36 is a 4-byte block header plus 32 bytes of data: 4 reserved, a 2-byte tag, a
            // 2-byte size and three 8-byte times, whose 24 bytes are the size checked below.
            ASSERT_EQ(e.ExtraLength, 36);
            const TParsedExtraBlock* ntfs = e.FindExtra(0x000A);
            ASSERT_NE(ntfs, nullptr);
            const std::string d(ntfs->Data.begin(), ntfs->Data.end());
            ASSERT_EQ(d.size(), 32u);
            EXPECT_EQ(Le32(d, 0), 0u);
            EXPECT_EQ(Le16(d, 4), 1);
            EXPECT_EQ(Le16(d, 6), 24);
            EXPECT_EQ(Le64(d, 8), TicksOf(kPinnedMtime)) << "last write";
            EXPECT_EQ(Le64(d, 16), TicksOf(kPinnedAtime)) << "last access";
            EXPECT_EQ(Le64(d, 24), birth) << "creation";
        }

        const TParsedLocalHeader l = ParseLocalHeader(archive, e.LocalHeaderOffset);
        EXPECT_EQ(l.Signature, 0x04034B50u);
        EXPECT_EQ(l.VersionNeeded, 20);
        EXPECT_EQ(l.Flags, e.Flags);
        EXPECT_EQ(l.Method, e.Method);
        EXPECT_EQ(l.ModTime, e.ModTime);
        EXPECT_EQ(l.ModDate, e.ModDate);
        EXPECT_EQ(l.Crc32, e.Crc32);
        EXPECT_EQ(l.CompressedSize, e.CompressedSize);
        EXPECT_EQ(l.UncompressedSize, e.UncompressedSize);
        EXPECT_EQ(l.NameLength, e.NameLength);
        // The times go into the central record alone, so in the local record the data begins
        // directly after the name.
        EXPECT_EQ(l.ExtraLength, 0);
        EXPECT_EQ(l.Name, e.Name);
        if (c.Level == TZipCompressionLevel::zclStore) {
            EXPECT_EQ(ReadFileRange(archive, l.DataOffset, size), ReadFile(sources[i]));
        }

        // This writer was made without data descriptors, so the next local header has to start
        // where this item's data ends.
        expectedOffset = l.DataOffset + e.CompressedSize;
        // 46 is the fixed part of a central record; the name, the extra field and the comment
        // follow it.
        centralSize += 46 + e.NameLength + e.ExtraLength + e.CommentLength;
    }
    // The skipped branch would otherwise pass unnoticed. One file is enough for the note, as the
    // three sources lie in the same folder.
    if (BirthTicks(a) == 0)
        std::cout << "[  NOTE    ] the file system reports no birth time: NTFS block checks skipped\n";

    const TParsedEnd& end = parsed.End;
    EXPECT_EQ(end.ThisDisk, 0);
    EXPECT_EQ(end.CentralDirDisk, 0);
    EXPECT_EQ(end.EntriesOnDisk, 3);
    EXPECT_EQ(end.TotalEntries, 3);
    EXPECT_EQ(end.CentralDirOffset, expectedOffset) << "directly after the last item's data";
    EXPECT_EQ(end.CentralDirSize, centralSize);
    EXPECT_EQ(end.CommentLength, 0);
    // An end record without a comment is 22 bytes long.
    EXPECT_EQ(end.Offset + 22, parsed.FileSize) << "the file ends with the end record";
    EXPECT_EQ(end.Offset, expectedOffset + centralSize);
    ExpectReadersAccept(archive);
}

// Method 0 is stored and 8 is deflate. Bits 1 and 2 of the flags tell how hard deflate worked:
// both set for the fastest level, bit 1 alone for the maximum, none for normal. Stored items have
// no such bits.
INSTANTIATE_TEST_SUITE_P(Archive, WriterArchiveFields,
                         ::testing::Values(TFieldCase{TZipCompressionLevel::zclStore, 0x0000, 0},
                                           TFieldCase{TZipCompressionLevel::zclFastest, 0x0006, 8},
                                           TFieldCase{TZipCompressionLevel::zclNormal, 0x0000, 8},
                                           TFieldCase{TZipCompressionLevel::zclMaximum, 0x0002, 8}),
                         [](const auto& info) { return std::string(ToString(info.param.Level)); });

// An empty file and a folder both have size 0 but are written differently: the file still goes
// through deflate and takes two bytes, while the folder is stored and takes none.
TEST_F(WriterArchive, EmptyFileAndFolderEntry)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("empty.txt", ""), "");
    WIN32_FILE_ATTRIBUTE_DATA folder;
    folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    writer.AddFolderEntry("docs", folder);
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 2u);
    const TParsedCentralHeader& empty = parsed.Entries[0];
    EXPECT_EQ(empty.Method, 8);
    EXPECT_EQ(empty.Crc32, 0u);
    EXPECT_EQ(empty.UncompressedSize, 0u);
    EXPECT_EQ(empty.CompressedSize, 2u);
    const TParsedLocalHeader emptyLocal = ParseLocalHeader(archive, empty.LocalHeaderOffset);
    // The ten bits used are a final-block bit, the two-bit type for fixed codes and the seven zero
    // bits that end the block. Padding brings them to two bytes.
    EXPECT_EQ(ReadFileRange(archive, emptyLocal.DataOffset, 2), std::string("\x03\x00", 2))
        << "an empty raw deflate stream";

    const TParsedCentralHeader& docs = parsed.Entries[1];
    EXPECT_EQ(docs.Name, "docs/");
    EXPECT_EQ(docs.Method, 0);
    EXPECT_EQ(docs.Flags, 0);
    EXPECT_EQ(docs.Crc32, 0u);
    EXPECT_EQ(docs.CompressedSize, 0u);
    EXPECT_EQ(docs.UncompressedSize, 0u);
    // 0x10 is the DOS directory attribute, and the name above has gained the closing slash that
    // marks a folder.
    EXPECT_EQ(docs.ExternalAttributes, 0x10u);
    EXPECT_EQ(docs.LocalHeaderOffset, emptyLocal.DataOffset + 2);
    const TParsedLocalHeader docsLocal = ParseLocalHeader(archive, docs.LocalHeaderOffset);
    EXPECT_EQ(docsLocal.DataOffset, parsed.End.CentralDirOffset) << "a folder has no data";
    ExpectReadersAccept(archive);
}

// --- Names and comments ---------------------------------------------------------------------

TEST_F(WriterArchive, CyrillicNamesAreWrittenInCp866)
{
    const std::string name = "Заявка №1.xls";
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("r.xls", "данные"), "Папка\\" + name);
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedCentralHeader& e = parsed.Entries[0];
    EXPECT_EQ(e.Flags & 0x0800, 0) << "no UTF-8 flag";
    // П а п к а / З а я в к а space № 1 . x l s: one byte per character.
    EXPECT_EQ(e.Name, std::string("\x8F\xA0\xAF\xAA\xA0/\x87\xA0\xEF\xA2\xAA\xA0 \xFC" "1.xls"));
    // A lone item has its local header at offset 0. Its name must match the central one byte for
    // byte.
    EXPECT_EQ(ParseLocalHeader(archive, 0).Name, e.Name);

    // Readers told the names' code page give the UTF-8 names back (this unzip has no -O).
    std::string listing;
    ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1], "
                         "metadata_encoding=\"cp866\").namelist()[0])' " + ShellQuote(archive),
                         &listing),
              0)
        << listing;
    // The expected text ends in a line break because print and bsdtar both add one.
    EXPECT_EQ(listing, "Папка/" + name + "\n");
    ASSERT_EQ(RunCommand("bsdtar --options hdrcharset=CP866 -tf " + ShellQuote(archive), &listing), 0) << listing;
    EXPECT_EQ(listing, "Папка/" + name + "\n");
    ExpectReadersAccept(archive);
}

TEST_F(WriterArchive, Utf8NamesSetBit11AndKeepTheArchiveCommentOem)
{
    const std::string name = "Заявка.xls";
    TZipWriter writer;
    writer.UseUtf8Names = true;
    writer.ArchiveComment = "Пакет";
    writer.AddSourceFile(MakeFile("r.xls", "x"), name);
    writer.Items(0).SetItemComment("Скан");
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedCentralHeader& e = parsed.Entries[0];
    // The normal level sets no deflate bits, so bit 11 has to stand alone in the field.
    EXPECT_EQ(e.Flags, 0x0800);
    EXPECT_EQ(ParseLocalHeader(archive, 0).Flags, 0x0800);
    EXPECT_EQ(e.Name, name);
    EXPECT_EQ(e.Comment, "Скан") << "the item comment follows the name's encoding";
    EXPECT_EQ(parsed.End.Comment, std::string("\x8F\xA0\xAA\xA5\xE2")) << "П а к е т in CP866";
    // Five letters make five bytes in CP866; in UTF-8 they would be ten.
    EXPECT_EQ(parsed.End.CommentLength, 5);

    const auto python = PythonZipTest(archive);
    EXPECT_EQ(python.Status, 0) << python.Output;
    EXPECT_EQ(python.Output, name + "\nOK\n") << "decoded as UTF-8 by bit 11";
    const auto sevenZip = SevenZipTest(archive);
    EXPECT_EQ(sevenZip.Status, 0) << sevenZip.Output;
    const auto bsdtar = BsdtarList(archive);
    EXPECT_EQ(bsdtar.Output, name + "\n");
    // Info-ZIP unzip 6.0 reads a UTF-8 central name but converts the local copy from the
    // OEM code page of the MS-DOS host, and then warns that the two differ. The data itself
    // must still test OK.
    const auto unzip = UnzipTest(archive);
    // Because of that warning the exit status is left unchecked, and just the line for the tested
    // item is looked for.
    EXPECT_NE(unzip.Output.find("testing: " + name + "         OK"), std::string::npos) << unzip.Output;
}

TEST_F(WriterArchive, OemItemCommentAndArchiveCommentEndTheirRecords)
{
    TZipWriter writer;
    writer.ArchiveComment = "Комментарий архива";
    writer.AddSourceFile(MakeFile("r.xls", "x"), "");
    writer.Items(0).SetItemComment("Файл");
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    EXPECT_EQ(parsed.Entries[0].Comment, std::string("\x94\xA0\xA9\xAB")) << "Ф а й л in CP866";
    // One byte per character in CP866: 11 letters, a space and 6 letters make 18.
    EXPECT_EQ(parsed.End.CommentLength, 18);
    EXPECT_EQ(parsed.End.Offset + 22 + 18, parsed.FileSize) << "nothing follows the archive comment";
    ExpectReadersAccept(archive);
}

// --- Data descriptor ----------------------------------------------------------------------

TEST_F(WriterArchive, DataDescriptorFollowsTheDataAndTheLocalHeaderKeepsRealValues)
{
    const std::string a = MakeFile("a.txt", WordText(50000));
    const std::string b = MakeFile("b.txt", "short");
    // The first constructor argument switches the descriptors on. They show as bit 3, 0x0008, in
    // the flags of both records.
    TZipWriter writer(true, TZipCompressionLevel::zclNormal, "");
    writer.AddSourceFile(a, "");
    writer.AddSourceFile(b, "");
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 2u);
    std::uint64_t next = 0;
    for (const TParsedCentralHeader& e : parsed.Entries) {
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(e.Flags, 0x0008);
        EXPECT_EQ(e.LocalHeaderOffset, next);
        const TParsedLocalHeader l = ParseLocalHeader(archive, e.LocalHeaderOffset);
        EXPECT_EQ(l.Flags, 0x0008);
        EXPECT_EQ(l.Crc32, e.Crc32);
        // A zero here would leave the values to the descriptor alone. This writer fills in the
        // local header as well, so a reader that ignores descriptors still finds the sizes.
        EXPECT_NE(l.Crc32, 0u) << "not zeroed";
        EXPECT_EQ(l.CompressedSize, e.CompressedSize);
        EXPECT_EQ(l.UncompressedSize, e.UncompressedSize);
        // Four 4-byte fields make 16 bytes: signature, checksum, compressed size and uncompressed
        // size.
        const std::string descriptor = ReadFileRange(archive, l.DataOffset + e.CompressedSize, 16);
        ASSERT_EQ(descriptor.size(), 16u);
        EXPECT_EQ(Le32(descriptor, 0), 0x08074B50u);
        EXPECT_EQ(Le32(descriptor, 4), e.Crc32);
        EXPECT_EQ(Le32(descriptor, 8), e.CompressedSize);
        EXPECT_EQ(Le32(descriptor, 12), e.UncompressedSize);
        // The descriptor counts towards the layout, so the next header lies 16 bytes further on
        // than the end of the data.
        next = l.DataOffset + e.CompressedSize + 16;
    }
    EXPECT_EQ(parsed.End.CentralDirOffset, next) << "the directory follows the last descriptor";
    ExpectReadersAccept(archive);
}

} // namespace
} // namespace zpack
