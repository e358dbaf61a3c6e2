// The ZIP reader on what our writer and other tools write, and on damaged archives.
#include "ReaderTestSupport.h"

#include "platform/CodePage.h"
#include "support/CraftedZip.h"
#include "support/ZipSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace zpack::test {
namespace {

// A nonzero value gives a source an NTFS block and must come back as its creation time. A source
// with 0 here is expected to have no NTFS times at all.
constexpr std::uint64_t kCreation = 132900000000000000ULL;

std::string Text(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i) + " of a request file\n";
    text.resize(size);
    return text;
}

// Eight upper-case digits with leading zeros, the form in which the reader's messages give a
// CRC-32: 0x1F becomes 0000001F. The array holds the eight digits and the terminating zero.
std::string Hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The expected CRC-32 comes from zlib and the original content, not from the archive, so a writer
// and a reader that agreed on a wrong value would still fail. For empty data it is 0, zlib's
// starting value.
std::uint32_t ZlibCrc(const std::string& data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A compression level with the method and general purpose flags that its entries must carry in the
// archive. For deflate, flag bits 1 and 2 record the level, hence 6, 0 and 2 in the cases below.
struct TLevelCase {
    TZipCompressionLevel Level;
    std::uint16_t Method;
    std::uint16_t Flags;
};

// GoogleTest prints a parameter through this operator when a test fails; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TLevelCase& c)
{
    return out << c.Level;
}

class ReaderOnTheWriter : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(ReaderOnTheWriter, ReadsNamesDataAndTimesBack)
{
    TTestDir dir;
    const TLevelCase& c = GetParam();
    // Compressible text under a Cyrillic name, 300,000 random bytes and an empty file. The middle
    // source has no creation time, so entries with and without an NTFS block lie in one archive.
    const std::vector<TSourceFile> sources = {
        {"Заявка №1.xls", Text(70000), c.Level, kCreation},
        {"scan.pdf", RandomText(300000, 7), c.Level, 0},
        {"empty.txt", "", c.Level, kCreation},
    };
    // The same sources are written twice, since the name encoding changes both the raw name bytes
    // and a header flag while the decoded name must stay the same.
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8 names" : "CP866 names");
        const std::string bytes = BuildArchive(dir, sources, utf8);
        const auto stream = StreamOf(bytes);
        TZipReader reader(*stream);
        ASSERT_EQ(reader.Entries().size(), sources.size());
        EXPECT_FALSE(reader.HasZip64EndRecord());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const TZipReaderEntry& entry = reader.Entries()[i];
            EXPECT_EQ(entry.Name, sources[i].Name);
            EXPECT_EQ(entry.RawName, utf8 ? sources[i].Name : AnsiToOem(sources[i].Name));
            EXPECT_EQ(entry.Utf8Name(), utf8);
            // This holds for the random and the empty source too: an entry keeps the method of its
            // level even where deflate gains nothing.
            EXPECT_EQ(entry.Method, c.Method);
            // Bit 0x0800 marks a name as UTF-8 and is added to the level's own bits: a fastest
            // entry has 0x0006 with CP866 names and 0x0806 with UTF-8 names.
            EXPECT_EQ(entry.Flags, c.Flags | (utf8 ? 0x0800 : 0));
            EXPECT_EQ(entry.UncompressedSize, sources[i].Content.size());
            EXPECT_EQ(entry.Crc32, ZlibCrc(sources[i].Content));
            EXPECT_EQ(entry.ExternalAttributes, FILE_ATTRIBUTE_ARCHIVE);
            EXPECT_EQ(entry.NtfsTimes.has_value(), sources[i].CreationTicks != 0);
            if (entry.NtfsTimes) {
                EXPECT_EQ(entry.NtfsTimes->CreationTime, kCreation);
                // The source list sets no write or access time, so these two values must stay
                // equal to those that BuildArchive gives its files.
                EXPECT_EQ(entry.NtfsTimes->LastWriteTime, 133000000000000000ULL);
                EXPECT_EQ(entry.NtfsTimes->LastAccessTime, 133000000010000000ULL);
            }
            EXPECT_FALSE(entry.IsFolder());
            EXPECT_EQ(reader.ReadEntryToString(i, 1 << 20), sources[i].Content) << entry.Name;
        }
    }
}

// The level's name becomes the end of the test name, so it has to be unique and made of characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Levels, ReaderOnTheWriter,
                         ::testing::Values(TLevelCase{TZipCompressionLevel::zclStore, 0, 0},
                                           TLevelCase{TZipCompressionLevel::zclFastest, 8, 6},
                                           TLevelCase{TZipCompressionLevel::zclNormal, 8, 0},
                                           TLevelCase{TZipCompressionLevel::zclMaximum, 8, 2}),
                         [](const auto& info) { return std::string(ToString(info.param.Level)); });

TEST(ZipReader, ReadsAFolderEntryAndReportsProgress)
{
    TTestDir dir;
    WriteFile(dir / "f.txt", Text(200000));
    TZipWriter writer;
    WIN32_FILE_ATTRIBUTE_DATA folder;
    folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // The folder is added without a slash and must read back as a name that ends in one, which is
    // how ZIP marks a folder.
    ASSERT_EQ(writer.AddFolderEntry("папка", folder), 0);
    ASSERT_EQ(writer.AddSourceFile(dir / "f.txt", "папка/f.txt"), 1);
    TMemoryStream archive;
    ASSERT_EQ(writer.WriteArchive(archive), TArchiveBuildResult::abrDone);

    TZipReader reader(archive);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_TRUE(reader.Entries()[0].IsFolder());
    EXPECT_EQ(reader.Entries()[0].Name, "папка/");
    EXPECT_EQ(reader.ReadEntryToString(0, 0), "");
    std::uint64_t packed = 0;
    // Set after the folder has been read, so the sum covers entry 1 alone. The callback gets the
    // bytes of each step, not a running total: added up they must give the compressed size, while
    // the sink below counts unpacked bytes.
    reader.OnProgress = [&packed](std::uint64_t bytes) { packed += bytes; };
    std::uint64_t unpacked = 0;
    reader.ReadEntry(1, [&unpacked](const std::uint8_t*, std::size_t count) { unpacked += count; });
    EXPECT_EQ(packed, reader.Entries()[1].CompressedSize);
    EXPECT_EQ(unpacked, 200000u);
}

// Archives of other tools, each made in a folder holding b.bin, t.txt and empty.txt; the
// entries named in Files must read back with those files' bytes.
struct TToolCase {
    // Also the end of the test name, so letters and digits only.
    const char* Name;
    const char* Command; // run in the folder, writes out.zip
    std::vector<std::pair<std::string, std::string>> Files; // entry name, file it holds
};

std::ostream& operator<<(std::ostream& out, const TToolCase& c)
{
    return out << c.Name;
}

class ReaderOnOtherTools : public ::testing::TestWithParam<TToolCase> {};

// The pipe object cannot seek, so Python's zipfile cannot go back to fill in the local header and
// writes a data descriptor after each entry's data instead. The forced ZIP64 on the empty entry
// makes its descriptor's sizes 8 bytes wide, against 4 bytes for the other two, so both widths are
// read.
constexpr const char* kPythonUnseekable = R"PY(
import io, sys, zipfile
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('b.bin'); z.write('t.txt')
    with z.open('empty.txt', 'w', force_zip64=True) as w: pass
open('out.zip', 'wb').write(pipe.data)
)PY";

TEST_P(ReaderOnOtherTools, ReadsEveryEntryBack)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    WriteFile(dir / "b.bin", RandomText(100000, 3));
    WriteFile(dir / "t.txt", Text(50000));
    WriteFile(dir / "empty.txt", "");
    WriteFile(dir / "unseekable.py", kPythonUnseekable);
    std::string output;
    // The shell enters the folder first because the commands use bare file names. The tool's
    // output is shown if it fails, as there is then no archive to look at.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) + " && " + GetParam().Command, &output), 0) << output;

    const std::string bytes = ReadFile(dir / "out.zip");
    std::map<std::string, std::string> read;
    for (const TReadBack& entry : ReadAll(bytes))
        read[entry.Name] = entry.Data;
    for (const auto& [name, file] : GetParam().Files) {
        // This check must come before read[name]: the index operator adds an empty string for a
        // name that is absent, and a missing empty.txt would then compare equal to its empty file.
        ASSERT_TRUE(read.count(name)) << name << " missing";
        EXPECT_EQ(read[name], ReadFile(dir / file)) << name;
    }
}

// The cases differ in the records around the data: an archive comment, UTF-8 names, stored
// entries, ZIP64 blocks on entries that do not need them, and data descriptors. Input from a pipe
// gives an entry named "-", so that case maps the name back to t.txt.
INSTANTIATE_TEST_SUITE_P(
    Tools, ReaderOnOtherTools,
    ::testing::Values(
        TToolCase{"PythonDeflatedUtf8NameAndComment",
                  "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.write('b.bin'); z.write('t.txt'); z.write('t.txt', 'Заявка.xls'); z.comment = b'note'\"",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}, {"Заявка.xls", "t.txt"}}},
        TToolCase{"PythonStored",
                  "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip', 'w') as z:\n"
                  "    z.write('b.bin'); z.write('empty.txt')\"",
                  {{"b.bin", "b.bin"}, {"empty.txt", "empty.txt"}}},
        TToolCase{"PythonLocalZip64Blocks",
                  "python3 -c \"import zipfile\nwith zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    for n in ('b.bin', 't.txt'):\n"
                  "        with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())\"",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}}},
        TToolCase{"PythonDataDescriptors", "python3 unseekable.py",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}, {"empty.txt", "empty.txt"}}},
        TToolCase{"InfoZip", "zip -q out.zip b.bin t.txt empty.txt",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}, {"empty.txt", "empty.txt"}}},
        TToolCase{"InfoZipForcedZip64", "zip -q -fz out.zip b.bin t.txt", {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}}},
        TToolCase{"InfoZipFromAPipe", "cat t.txt | zip -q - - > out.zip", {{"-", "t.txt"}}},
        TToolCase{"SevenZip", "7z a -tzip -bd -bso0 out.zip b.bin t.txt empty.txt",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}, {"empty.txt", "empty.txt"}}},
        TToolCase{"Bsdtar", "bsdtar --format zip -cf out.zip b.bin t.txt empty.txt",
                  {{"b.bin", "b.bin"}, {"t.txt", "t.txt"}, {"empty.txt", "empty.txt"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ZipReader, ReadsTheZip64EndRecordsOf65536Entries)
{
    TTestDir dir;
    WriteFile(dir / "t.txt", "tiny");
    TZipWriter writer;
    // 65,536 is one more than the largest number the 16-bit count of the ordinary end record can
    // hold, so the true count can come only from the ZIP64 records.
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(writer.AddSourceFile(dir / "t.txt", "e" + std::to_string(i) + ".txt"), i);
    TMemoryStream archive;
    ASSERT_EQ(writer.WriteArchive(archive), TArchiveBuildResult::abrDone);

    TZipReader reader(archive);
    EXPECT_TRUE(reader.HasZip64EndRecord());
    ASSERT_EQ(reader.Entries().size(), 65536u);
    EXPECT_EQ(reader.Entries().back().Name, "e65535.txt");
    // The first and the last entry are read, so the offsets are checked at both ends of a long
    // directory.
    for (const std::size_t i : {std::size_t{0}, std::size_t{65535}})
        EXPECT_EQ(reader.ReadEntryToString(i, 100), "tiny");
}

// ---- Damaged archives ----------------------------------------------------------------------

// Where the records of the base archive lie.
struct TLayout {
    // Offsets here count from the start of the archive before it is damaged. A case that inserts
    // bytes moves what follows, but these values stay as they were.
    std::uint64_t End = 0;
    std::uint64_t Directory = 0;
    std::uint64_t DirectorySize = 0;
    // In this array and those below, index 0 is b.bin and index 1 is a.txt, the order in which
    // BaseArchive adds them.
    std::uint64_t Local[2] = {};
    std::uint64_t Central[2] = {};
    std::uint64_t Data[2] = {};
    std::uint32_t Crc[2] = {};
    std::uint64_t Packed[2] = {};
};

// b.bin (1000 random bytes, stored), then a.txt (5000 bytes of text, deflated, NTFS block).
const std::string& BaseContent(int which)
{
    // Built once and returned by reference, so the archive and the expected messages work from the
    // same bytes. The StoredDataByte case relies on this when it repeats its damage on a copy.
    static const std::string b = RandomText(1000, 11);
    static const std::string a = Text(5000);
    return which == 0 ? b : a;
}

// The stored entry shows damage to the data byte for byte, the deflated one reaches the checks on
// inflating. The NTFS block belongs to a.txt alone, so cases about that block use index 1.
std::string BaseArchive(const TTestDir& dir)
{
    return BuildArchive(dir, {{"b.bin", BaseContent(0), TZipCompressionLevel::zclStore, 0},
                              {"a.txt", BaseContent(1), TZipCompressionLevel::zclNormal, kCreation}});
}

// Takes the offsets from the reader itself, so it needs the intact archive: after the damage the
// constructor might throw instead.
TLayout LayoutOf(const std::string& bytes)
{
    const auto stream = StreamOf(bytes);
    TZipReader reader(*stream);
    TLayout layout;
    // The end record takes 22 bytes when it has no comment. This holds while BaseArchive writes
    // neither a comment nor anything after the record.
    layout.End = bytes.size() - 22;
    layout.Directory = reader.CentralDirectoryOffset();
    layout.DirectorySize = reader.CentralDirectorySize();
    for (int i = 0; i < 2; ++i) {
        const TZipReaderEntry& entry = reader.Entries()[static_cast<std::size_t>(i)];
        layout.Local[i] = entry.LocalHeaderOffset;
        layout.Central[i] = entry.CentralHeaderOffset;
        // The data follows the 30 fixed bytes of the local header and the name, with no local
        // extra field between: b.bin starts at 0, so its data is at 0 + 30 + 5 = 35. If the writer
        // put an extra field there, its length would have to be added.
        layout.Data[i] = entry.LocalHeaderOffset + 30 + entry.RawName.size();
        layout.Crc[i] = entry.Crc32;
        layout.Packed[i] = entry.CompressedSize;
    }
    return layout;
}

struct TDamageCase {
    const char* Name;
    // Changes the archive in place. It gets the layout of the intact archive, so a case can aim at
    // a field without parsing anything.
    std::function<void(std::string& bytes, const TLayout& at)> Damage;
    // A function, not a string, because the offsets and checksums in the text are known only once
    // the test has built its archive.
    std::function<std::string(const TLayout& at)> Message;
};

std::ostream& operator<<(std::ostream& out, const TDamageCase& c)
{
    return out << c.Name;
}

std::string N(std::uint64_t value)
{
    return std::to_string(value);
}

class ReaderOnDamage : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(ReaderOnDamage, SaysWhichRecordAndWhere)
{
    TTestDir dir;
    std::string bytes = BaseArchive(dir);
    // Must be taken before the damage: both the place to change and the expected message are
    // worked out from it.
    const TLayout layout = LayoutOf(bytes);
    GetParam().Damage(bytes, layout);
    // Whether the fault shows when the directory is read or only when the entry is: the
    // first EZipReader of reading everything is the one that counts.
    EXPECT_THROW_MSG(ReadAll(bytes), EZipReader, GetParam().Message(layout));
}

// Makes a function that writes one value into the same field of an entry's local and central
// headers. The reader compares the two, so a change in one alone ends at that comparison and never
// reaches the checks behind it. The central offset is the local one plus 2, for the extra version
// field at its front: CRC-32 is at 14 and 16. The inner function copies the offsets, as it
// outlives this call.
const auto kBoth = [](std::uint64_t localField, std::uint64_t centralField, int entry) {
    return [=](std::string& bytes, const TLayout& at, std::uint32_t value, int width) {
        const auto put = [&](std::uint64_t offset) {
            // The width has to match the field: four bytes written to the 2-byte method or flags
            // would run into the field after it.
            if (width == 2)
                Put16(bytes, offset, static_cast<std::uint16_t>(value));
            else
                Put32(bytes, offset, value);
        };
        put(at.Local[entry] + localField);
        put(at.Central[entry] + centralField);
    };
};

INSTANTIATE_TEST_SUITE_P(
    Damage, ReaderOnDamage,
    ::testing::Values(
        TDamageCase{"Empty", [](std::string& b, const TLayout&) { b.clear(); },
                    [](const TLayout&) {
                        return "Файл длиной 0 байт короче записи конца центрального каталога: это не ZIP-архив.";
                    }},
        TDamageCase{"NotAZip", [](std::string& b, const TLayout&) { b.assign(300, 'x'); },
                    [](const TLayout&) {
                        return "Запись конца центрального каталога не найдена: файл обрезан или это не ZIP-архив.";
                    }},
        TDamageCase{"CutByOneByte", [](std::string& b, const TLayout&) { b.pop_back(); },
                    [](const TLayout&) {
                        // With the last byte gone, 21 bytes are left from the signature on, one
                        // fewer than the end record needs, so the signature alone is not taken for
                        // a record.
                        return "Запись конца центрального каталога не найдена: файл обрезан или это не ZIP-архив.";
                    }},
        TDamageCase{"SecondVolume", [](std::string& b, const TLayout& at) { Put16(b, at.End + 4, 1); },
                    [](const TLayout& at) {
                        return "Запись конца центрального каталога (смещение " + N(at.End) +
                               "): архив из нескольких томов, такие не читаются.";
                    }},
        TDamageCase{"DirectoryBeyondTheEnd", [](std::string& b, const TLayout& at) { Put32(b, at.End + 16, 0x7FFFFFF0); },
                    [](const TLayout& at) {
                        // 2147483632 is the 0x7FFFFFF0 written above. It is not 0xFFFFFFFF, the
                        // value that sends a reader to the ZIP64 record, so it is taken as a plain
                        // offset.
                        return "Центральный каталог (смещение 2147483632): " + N(at.DirectorySize) +
                               " байт каталога не помещаются перед записью конца каталога (смещение " + N(at.End) + ").";
                    }},
        TDamageCase{"MoreEntriesThanFit",
                    [](std::string& b, const TLayout& at) {
                        // The end record has two counts, entries on this disk and entries in all.
                        // Both are changed so that they still agree, and what fails is their fit:
                        // 1000 headers of at least 46 bytes need 46,000 bytes.
                        Put16(b, at.End + 8, 1000);
                        Put16(b, at.End + 10, 1000);
                    },
                    [](const TLayout& at) {
                        return "Центральный каталог (смещение " + N(at.Directory) + "): 1000 записей не помещаются в " +
                               N(at.DirectorySize) + " байт.";
                    }},
        TDamageCase{"FewerEntriesThanTheDirectoryHolds",
                    [](std::string& b, const TLayout& at) {
                        Put16(b, at.End + 8, 1);
                        Put16(b, at.End + 10, 1);
                    },
                    [](const TLayout& at) {
                        // With a count of 1 the reader stops after the first header, so the bytes
                        // it used are the distance from the directory's start to the second
                        // header.
                        return "Центральный каталог (смещение " + N(at.Directory) + "): заголовки занимают " +
                               N(at.Central[1] - at.Directory) + " байт, а указано " + N(at.DirectorySize) + ".";
                    }},
        TDamageCase{"DirectoryOneByteShort",
                    [](std::string& b, const TLayout& at) {
                        // The start of the directory stays and its size loses one byte, so a byte
                        // lies unclaimed before the end record. That gap is what must be reported,
                        // although the last header would now overrun the declared size as well.
                        Put32(b, at.End + 12, static_cast<std::uint32_t>(at.DirectorySize - 1));
                    },
                    [](const TLayout& at) {
                        return "Центральный каталог (смещение " + N(at.Directory) + "): каталог кончается на смещении " +
                               N(at.End - 1) + ", а запись конца каталога начинается на смещении " + N(at.End) +
                               ": 1 байт не принадлежит ни одной записи, там может лежать другой каталог.";
                    }},
        TDamageCase{"CentralSignature", [](std::string& b, const TLayout& at) { b[at.Central[0]] ^= 1; },
                    [](const TLayout& at) {
                        // The record is given by its number, counted from 1, since without a
                        // signature its name cannot be relied on.
                        return "Заголовок записи № 1 в центральном каталоге (смещение " + N(at.Central[0]) +
                               "): нет сигнатуры заголовка.";
                    }},
        TDamageCase{"NtfsBlockOverrun",
                    [](std::string& b, const TLayout& at) { Put16(b, at.Central[1] + 46 + 5 + 10, 200); },
                    [](const TLayout& at) {
                        // The extra field begins after 46 fixed bytes and the 5 bytes of the name.
                        // Offset 10 in it is the length of the block's inner attribute, and 200 is
                        // far more than the three 8-byte times it holds.
                        return "Заголовок записи «a.txt» в центральном каталоге (смещение " + N(at.Central[1]) +
                               "): блок NTFS повреждён.";
                    }},
        TDamageCase{"LocalHeaderInsideTheDirectory",
                    [](std::string& b, const TLayout& at) {
                        // Offset 42 of a central header is where it gives its local header. The
                        // directory's own start is the first position too far, so this tests the
                        // exact limit.
                        Put32(b, at.Central[1] + 42, static_cast<std::uint32_t>(at.Directory));
                    },
                    [](const TLayout& at) {
                        return "Заголовок записи «a.txt» в центральном каталоге (смещение " + N(at.Central[1]) +
                               "): локальный заголовок указан по смещению " + N(at.Directory) + ", за началом каталога.";
                    }},
        TDamageCase{"TwoEntriesShareALocalHeader", [](std::string& b, const TLayout& at) { Put32(b, at.Central[1] + 42, 0); },
                    [](const TLayout&) {
                        // Both entries now claim the header at 0. The overlap must be reported
                        // before the local header is compared, or the message would be about the
                        // name b.bin found where a.txt was expected.
                        return std::string("Запись «b.bin» (смещение 0): заголовок и 1000 байт данных заходят на "
                                           "запись «a.txt» (смещение 0).");
                    }},
        TDamageCase{"LocalSignature", [](std::string& b, const TLayout& at) { b[at.Local[1]] ^= 1; },
                    [](const TLayout& at) {
                        return "Локальный заголовок записи «a.txt» (смещение " + N(at.Local[1]) +
                               "): нет сигнатуры локального заголовка.";
                    }},
        TDamageCase{"LocalName", [](std::string& b, const TLayout& at) { b[at.Local[1] + 30] = 'A'; },
                    [](const TLayout& at) {
                        // Offset 30 is the first byte of the name. The names are compared byte by
                        // byte, so a difference in case is enough.
                        return "Локальный заголовок записи «a.txt» (смещение " + N(at.Local[1]) +
                               "): имя «A.txt», а в центральном каталоге — «a.txt».";
                    }},
        TDamageCase{"LocalCrc", [](std::string& b, const TLayout& at) { Put32(b, at.Local[1] + 14, at.Crc[1] ^ 1); },
                    [](const TLayout& at) {
                        return "Локальный заголовок записи «a.txt» (смещение " + N(at.Local[1]) + "): CRC-32 " +
                               Hex(at.Crc[1] ^ 1) + ", а в центральном каталоге — " + Hex(at.Crc[1]) + ".";
                    }},
        TDamageCase{"LocalSize", [](std::string& b, const TLayout& at) { Put32(b, at.Local[1] + 22, 5001); },
                    [](const TLayout& at) {
                        return "Локальный заголовок записи «a.txt» (смещение " + N(at.Local[1]) +
                               "): размер 5001, а в центральном каталоге — 5000.";
                    }},
        TDamageCase{"CrcInBothHeaders",
                    [](std::string& b, const TLayout& at) { kBoth(14, 16, 1)(b, at, at.Crc[1] ^ 1, 4); },
                    [](const TLayout& at) {
                        // The headers agree on the wrong value and the data is untouched, so the
                        // fault shows only when the CRC-32 of the unpacked data is compared.
                        return "Данные записи «a.txt» (смещение " + N(at.Data[1]) + "): CRC-32 данных " + Hex(at.Crc[1]) +
                               ", а в заголовке " + Hex(at.Crc[1] ^ 1) + ".";
                    }},
        TDamageCase{"StoredDataByte", [](std::string& b, const TLayout& at) { b[at.Data[0] + 500] ^= 0x55; },
                    [](const TLayout& at) {
                        // The entry is stored, so byte 500 of its data in the archive is byte 500
                        // of the content. The offset and mask must stay the same as in the damage
                        // above.
                        std::string damaged = BaseContent(0);
                        damaged[500] ^= 0x55;
                        return "Данные записи «b.bin» (смещение " + N(at.Data[0]) + "): CRC-32 данных " +
                               Hex(ZlibCrc(damaged)) + ", а в заголовке " + Hex(at.Crc[0]) + ".";
                    }},
        TDamageCase{"DeflateStreamBroken", [](std::string& b, const TLayout& at) { b[at.Data[1]] = '\xFF'; },
                    [](const TLayout& at) {
                        // Deflate reads its bits from the lowest up: 0xFF gives a last block of
                        // type 3, a type the format reserves, so zlib stops at the first three
                        // bits.
                        return "Данные записи «a.txt» (смещение " + N(at.Data[1]) +
                               "): поток deflate повреждён (zlib: invalid block type).";
                    }},
        TDamageCase{"InflatesPastTheDeclaredSize",
                    [](std::string& b, const TLayout& at) { kBoth(22, 24, 1)(b, at, 100, 4); },
                    [](const TLayout& at) {
                        return "Данные записи «a.txt» (смещение " + N(at.Data[1]) +
                               "): распаковывается больше указанных в заголовке 100 байт.";
                    }},
        TDamageCase{"DeclaresMoreThanItHolds",
                    [](std::string& b, const TLayout& at) { kBoth(22, 24, 1)(b, at, 0xFFFFFFFF, 4); },
                    [](const TLayout& at) {
                        // 0xFFFFFFFF normally refers to a ZIP64 block, but this entry has none, so
                        // the number counts as the size itself.
                        return "Данные записи «a.txt» (смещение " + N(at.Data[1]) +
                               "): распаковано 5000 байт, а в заголовке указано 4294967295.";
                    }},
        TDamageCase{"CompressedSizeOneByteShort",
                    [](std::string& b, const TLayout& at) {
                        // Both headers end the data one byte early, so the last byte before the
                        // directory belongs to no entry. The expected message is about that byte,
                        // not about a cut deflate stream, so the layout is checked before the data
                        // is inflated.
                        kBoth(18, 20, 1)(b, at, static_cast<std::uint32_t>(at.Packed[1] - 1), 4);
                    },
                    [](const TLayout& at) {
                        return "Байты между записью «a.txt» и центральным каталогом (смещение " + N(at.Directory - 1) +
                               "): 1 байт не принадлежит ни одной записи каталога: другие программы могут найти там "
                               "записи, которых нет в каталоге.";
                    }},
        TDamageCase{"StoredSizesDiffer", [](std::string& b, const TLayout& at) { kBoth(22, 24, 0)(b, at, 999, 4); },
                    [](const TLayout& at) {
                        return "Данные записи «b.bin» (смещение " + N(at.Data[0]) +
                               "): запись не сжата, но её сжатый размер 1000 не равен размеру 999.";
                    }},
        TDamageCase{"UnknownMethod", [](std::string& b, const TLayout& at) { kBoth(8, 10, 1)(b, at, 12, 2); },
                    [](const TLayout& at) {
                        return "Запись «a.txt» (смещение " + N(at.Local[1]) + "): метод сжатия 12 не поддерживается.";
                    }},
        TDamageCase{"Encrypted", [](std::string& b, const TLayout& at) { kBoth(6, 8, 1)(b, at, 1, 2); },
                    [](const TLayout& at) {
                        // The value replaces the whole flags word; bit 0 is the one that marks an
                        // entry as encrypted.
                        return "Запись «a.txt» (смещение " + N(at.Local[1]) + "): данные зашифрованы, такие не читаются.";
                    }},
        TDamageCase{"LocatorPointsNowhere",
                    [](std::string& b, const TLayout& at) {
                        // A ZIP64 locator: signature, disk number, 8-byte offset at 8 and number
                        // of disks at 16. The high half of the offset is 0x100, so it points to
                        // 256 * 4 GiB = 1099511627776. It goes directly before the end record,
                        // where a locator is looked for, and so lies at the end record's former
                        // offset, which the message names.
                        std::string locator(20, '\0');
                        Put32(locator, 0, 0x07064B50);
                        Put32(locator, 8, 0);
                        Put32(locator, 12, 0x100);
                        Put32(locator, 16, 1);
                        b.insert(at.End, locator);
                    },
                    [](const TLayout& at) {
                        return "Указатель на запись конца каталога ZIP64 (смещение " + N(at.End) +
                               "): запись конца каталога ZIP64 указана по смещению 1099511627776, где ей нет места.";
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ZipReader, AnyCutOrChangedByteGivesItsErrorAndNothingElse)
{
    TTestDir dir;
    // Each byte costs four readings of an archive, one cut and three changes, so the time grows
    // with the square of the size: keep these contents small.
    const std::string base = BuildArchive(dir, {{"b.bin", RandomText(300, 5), TZipCompressionLevel::zclStore, 0},
                                                {"a.txt", Text(2000), TZipCompressionLevel::zclNormal, kCreation}});
    std::size_t refused = 0;
    // Counts EZipReader and lets any other exception through, which fails the test. Damage that
    // the reader accepts is not an error here; the totals below set how much of it is allowed.
    const auto attempt = [&refused](const std::string& bytes) {
        try {
            ReadAll(bytes);
        } catch (const EZipReader&) {
            ++refused;
        }
    };
    for (std::size_t size = 0; size < base.size(); ++size)
        attempt(base.substr(0, size));
    EXPECT_EQ(refused, base.size()) << "every cut archive is refused";
    refused = 0;
    for (std::size_t at = 0; at < base.size(); ++at) {
        // The lowest bit, the highest bit and all bits: each mask is nonzero, so each attempt does
        // change the byte. With three attempts a byte, the bound below asks that more than two
        // thirds be refused.
        for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bytes = base;
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            attempt(bytes);
        }
    }
    // Times, attributes, version fields and the NTFS times are not checked; everything else is.
    EXPECT_GT(refused, base.size() * 2);
}

// bsdtar pads what it writes to a pipe with zero bytes to a block of 10,240 bytes. Every reader
// finds the end record in the last 64 KiB + 22 bytes, Python's zipfile no further: within
// them zeros may follow it, and nothing else.
TEST(ZipReader, ZeroBytesMayFollowTheEndRecordWhereEveryReaderFindsIt)
{
    // The comment and the zeros share one allowance of 65,535 bytes after the 22 of the end
    // record: 100 + 65,435 is just within it and 100 + 65,436 is one too many, as 65,536 is with
    // no comment.
    const struct {
        std::size_t Comment;
        std::string After;
        bool Read;
    } cases[] = {{0, std::string(1, '\0'), true},
                 {0, std::string(10239, '\0'), true},
                 {0, std::string(65535, '\0'), true},
                 {100, std::string(65435, '\0'), true},
                 {0, std::string(65536, '\0'), false},
                 {100, std::string(65436, '\0'), false}};
    for (const auto& c : cases) {
        TCraftedZip zip = CraftedPackage();
        zip.Comment = std::string(c.Comment, 'c');
        zip.After = c.After;
        const std::string bytes = BuildCrafted(zip).Bytes;
        SCOPED_TRACE(std::to_string(c.Comment) + " bytes of comment, " + std::to_string(c.After.size()) + " zeros");
        if (c.Read) {
            EXPECT_EQ(ReadAll(bytes).size(), 3u);
            const auto stream = StreamOf(bytes);
            // The comment is part of the end record and must not be counted, so the case with 100
            // bytes of comment still gives 65,435.
            EXPECT_EQ(TZipReader(*stream).TrailingZeros(), c.After.size());
        } else {
            EXPECT_THROW_MSG(ReadAll(bytes), EZipReader,
                             "Запись конца центрального каталога не найдена: файл обрезан или это не ZIP-архив.");
        }
    }
}

// A streaming reader ends a stored entry with a data descriptor at the first descriptor
// signature followed by the CRC-32 of the data before it. The reader finds one wherever the
// pieces it reads the data in break it (every 256 KiB), and only one whose CRC-32 matches.
TEST(ZipReader, AStoredEntryEndsWhereAStreamingReaderWouldEndIt)
{
    // Has to equal the size of the pieces in which the reader takes in data; with another size the
    // positions below would no longer lie on a border.
    constexpr std::size_t kPiece = 256 * 1024;
    const std::string filler = RandomText(kPiece + 64, 3);
    // Signature and CRC-32 take 8 bytes. At kPiece - 8 they end with the piece, at kPiece - 7 the
    // last CRC-32 byte falls into the next one, at kPiece - 4 the border lies between the two
    // fields and at kPiece - 1 it splits the signature. At 0 the data before is empty.
    for (const std::size_t at : {std::size_t{0}, kPiece - 8, kPiece - 7, kPiece - 4, kPiece - 1, kPiece, kPiece + 20}) {
        for (const bool matching : {true, false}) {
            const std::string before = filler.substr(0, at);
            // The first 8 bytes are the signature and the CRC-32. The sizes that follow in a real
            // descriptor are left out, so the reader must refuse the entry on these two fields
            // alone.
            std::string descriptor = StoredDescriptor(before).substr(0, 8);
            // Byte 4 is the first of the CRC-32, so the signature stays and the match is lost.
            // Such data is legitimate and must read back without an error.
            if (!matching)
                descriptor[4] = static_cast<char>(descriptor[4] ^ 1);
            // The filler goes on where it was broken off, so the entry has kPiece + 48 bytes
            // wherever the signature lies, and at least 20 of them follow it.
            const std::string data = before + descriptor + filler.substr(at, kPiece + 40 - at);
            TCraftedZip zip;
            zip.Entries.push_back({.Name = "a.bin", .Data = data, .Deflate = false, .Descriptor = true});
            const std::string bytes = BuildCrafted(zip).Bytes;
            SCOPED_TRACE("signature at " + std::to_string(at) + (matching ? "" : ", another CRC-32"));
            if (!matching) {
                EXPECT_EQ(ReadAll(bytes).size(), 1u);
                continue;
            }
            // The data starts at 35, after 30 bytes of header and the 5 of the name, and the
            // message counts from the start of the archive: for at = 262144 it says 262179.
            EXPECT_THROW_MSG(ReadAll(bytes), EZipReader,
                             "Данные записи «a.bin» (смещение 35): в данных несжатой записи, по смещению " +
                                 std::to_string(35 + at) +
                                 ", лежит сигнатура дескриптора данных и CRC-32 данных перед ней: программа, читающая "
                                 "архив потоком (bsdtar из канала), закончит запись там и прочтёт остальное как другие "
                                 "записи.");
        }
    }
}

TEST(ZipReader, ADeflateBombStopsAtTheDeclaredSize)
{
    TTestDir dir;
    // 20 MiB of zeros, which deflate to less than 100,000 bytes as the next check makes sure.
    std::string bytes = BuildArchive(dir, {{"zeros.bin", std::string(20 << 20, '\0'), TZipCompressionLevel::zclMaximum, 0}});
    ASSERT_LT(bytes.size(), 100000u);
    const auto stream = StreamOf(bytes);
    std::uint64_t local = 0;
    std::uint64_t central = 0;
    {
        TZipReader reader(*stream);
        local = reader.Entries()[0].LocalHeaderOffset;
        central = reader.Entries()[0].CentralHeaderOffset;
    }
    // The false size goes into both headers, at 22 in the local and 24 in the central one.
    // Otherwise the reader would stop at their difference and the limit on inflating would not be
    // tried.
    Put32(bytes, local + 22, 4096);
    Put32(bytes, central + 24, 4096);
    const auto damaged = StreamOf(bytes);
    TZipReader reader(*damaged);
    std::uint64_t delivered = 0;
    // The sink counts into a variable outside the call, so the number of bytes handed over is
    // still known after the exception.
    EXPECT_THROW(reader.ReadEntry(0, [&delivered](const std::uint8_t*, std::size_t count) { delivered += count; }),
                 EZipReader);
    // An error alone would not be enough: the limit must hold before data goes to the sink, or a
    // caller that writes to disk could receive far more than the header declared.
    EXPECT_LE(delivered, 4096u);
}

} // namespace
} // namespace zpack::test
