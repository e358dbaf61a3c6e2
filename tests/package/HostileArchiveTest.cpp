// The package check on archives crafted as an attacker would craft them: each one is a good
// package but for one thing that makes unzip, 7-Zip, bsdtar or Python unpack something else
// than the check saw, or makes the check itself pay without bound. And the same package as
// the real writers make it, which must stay good.
#include "DamagedPackages.h"
#include "ReaderRuns.h"

#include "package/PackageCheck.h"
#include "support/CraftedZip.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace zpack::test {
namespace {

std::string N(std::uint64_t value)
{
    return std::to_string(value);
}

// Every finding of check, in order, names the entry and contains the text expected.
void ExpectFindings(const TPackageCheck& check, const std::vector<TExpectedFinding>& expected)
{
    // Holds for each row, also where the text says that the archive can't be read: Readable stays
    // true there, and the trouble is told as a finding with an empty entry name.
    EXPECT_TRUE(check.Readable);
    EXPECT_FALSE(check.Good());
    // Fatal, because the loop indexes check.Findings by the positions of expected. The exact count
    // also means that a row which sets off a second finding fails until it lists that one too.
    ASSERT_EQ(check.Findings.size(), expected.size()) << FindingsText(check);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(check.Findings[i].EntryName, expected[i].EntryName) << FindingsText(check);
        EXPECT_NE(check.Findings[i].Text.find(expected[i].Text), std::string::npos)
            << check.Findings[i].Text << "\nshould contain\n" << expected[i].Text;
    }
}

TPackageCheck CheckBytes(const TTestDir& dir, const std::string& bytes)
{
    // Each call overwrites the same file, so hostile.zip holds the bytes of the latest call. The
    // parameterized test depends on this when it hands that path to the readers.
    const std::string path = dir / "hostile.zip";
    WriteFile(path, bytes);
    return CheckPackage(path);
}

// ---- Crafted archives -----------------------------------------------------------------------

struct THostileCase {
    const char* Name;
    // Changes the package before it is built; left empty by the rows that need just Bytes.
    std::function<void(TCraftedZip& zip)> Craft;
    // A function, because the offsets and lengths in the texts are known only once the package is
    // built.
    std::function<std::vector<TExpectedFinding>(const TCraftedBytes& at)> Findings;
    // When set, makes the bytes from the crafted package (for what the builder cannot say).
    std::function<std::string(const TCraftedBytes& at)> Bytes = {};
};

std::ostream& operator<<(std::ostream& out, const THostileCase& c)
{
    return out << c.Name;
}

// The reference points into zip.Entries and may dangle once an entry is inserted, so the rows that
// add entries don't keep one across the insertion. An unknown name throws, and the case fails
// instead of testing an unchanged package.
TCraftedEntry& Entry(TCraftedZip& zip, const std::string& name)
{
    for (TCraftedEntry& entry : zip.Entries) {
        if (entry.Name == name)
            return entry;
    }
    throw std::runtime_error("no entry " + name);
}

// The end record of a directory of size bytes at offset, listing entries, with a comment of
// commentLength bytes to follow.
std::string EndRecord(std::uint64_t entries, std::uint64_t size, std::uint64_t offset, std::uint16_t commentLength)
{
    // The length is given because the literal holds zero bytes, at which the constructor would
    // otherwise stop. The four zeros are the two disk numbers, so the record describes an archive
    // in a single part.
    std::string record("PK\5\6\0\0\0\0", 8);
    // The entry count is written twice, for this disk and for the whole archive. The widths add up
    // to 14, which with the 8 bytes above makes the 22 bytes of an end record.
    for (const auto& [value, width] : {std::pair<std::uint64_t, int>{entries, 2}, {entries, 2}, {size, 4}, {offset, 4},
                                       {commentLength, 2}}) {
        for (int i = 0; i < width; ++i)
            record += static_cast<char>(value >> (8 * i));
    }
    return record;
}

// Begins with a space because it is appended to «байт не принадлежат», after the number of bytes.
const std::string kUnaccounted = " ни одной записи каталога: другие программы могут найти там записи, которых нет в каталоге.";

std::string ArchiveFinding(const std::string& text)
{
    return "Архив не читается: " + text;
}

std::string Central(const TCraftedBytes& at, const std::string& name)
{
    // The name is both shown and looked up, so it must be spelled as the crafted entry holds it.
    // Rows where the check shows another spelling, such as a decoded CP866 name, write the text
    // out with at.Central[1].
    return "Заголовок записи «" + name + "» в центральном каталоге (смещение " + N(at.Central[at.Index(name)]) + "): ";
}

std::string Local(const TCraftedBytes& at, const std::string& name)
{
    // Starts at the bracket because the findings open in two ways, «Локальный заголовок записи»
    // and «Запись», and the row supplies that part.
    return "(смещение " + N(at.Local[at.Index(name)]) + "): ";
}

// Little-endian bytes of value.
std::string Le(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// libarchive's block 0x6C78 with "version made by" (Unix), internal and external attributes.
std::string LibarchiveBlock(std::uint32_t attributes)
{
    // Nine bytes: the leading 7, two for the version, two for the internal attributes, left at
    // zero, and four for the external ones. The rows vary just the last, from which bsdtar takes
    // the entry's type.
    return ExtraBlock(0x6C78, "\7" + Le(0x031E, 2) + Le(0, 2) + Le(attributes, 4));
}

// The request data a streaming reader ends at the descriptor inside it, with evil.exe after it.
const std::string kBeforeDescriptor = "row 1;request;1\n";
// A complete local entry, so that a reader which stops at the inner descriptor finds a valid
// header right behind it. To the directory these bytes are plain content of a.xls.
const std::string kHiddenAfterDescriptor = StoredLocalEntry("evil.exe", "MZ evil program");

class HostileArchive : public ::testing::TestWithParam<THostileCase> {};

// The good package is changed by Craft, built, changed again by Bytes if the row has it, then
// checked and given to the readers. The offsets in built are those from before Bytes, so a row
// that moves records adds the shift in its own Findings.
TEST_P(HostileArchive, GetsItsFindingNamingTheRecordAndOffset)
{
    TTestDir dir;
    TCraftedZip zip = CraftedPackage();
    // Shows that the plain package has no finding of its own, so that what is found later comes
    // from the row. Fatal, since the rest would prove nothing otherwise.
    ASSERT_TRUE(CheckBytes(dir, BuildCrafted(zip).Bytes).Good()) << "the package before the attack is good";
    // Calling an empty std::function throws, hence this test and the one for Bytes below.
    if (GetParam().Craft)
        GetParam().Craft(zip);
    const TCraftedBytes built = BuildCrafted(zip);
    const TPackageCheck check = CheckBytes(dir, GetParam().Bytes ? GetParam().Bytes(built) : built.Bytes);
    ExpectFindings(check, GetParam().Findings(built));
    // Must follow the second CheckBytes, which left the changed archive in hostile.zip.
    ExpectReadersKeepTheContract(dir / "hostile.zip", dir / "readers", check);
}

// A second directory and end record of the same entries, for the gap before the real end.
std::string SecondDirectory(const TCraftedBytes& at)
{
    // The directory runs from at.Directory up to the end record. Its copy will start at at.End, so
    // the new end record gives that offset and the pair is consistent in itself. The 3 is the
    // number of entries in the unchanged package and has to follow it.
    const std::uint64_t size = at.End - at.Directory;
    return at.Bytes.substr(at.Directory, size) + EndRecord(3, size, at.End, 0);
}

// The offsets come from the built package, so a change in CraftedPackage moves the expected ones
// with it. Lengths of headers are added by hand: 30 bytes for a local header before its name, 22
// for an end record before its comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(
        THostileCase{"SecondDirectoryBeforeTheEndRecord", {},
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The gap is a copy of the directory plus 22 bytes. The real end record
                         // moves behind it to at.End + gap, yet still describes a directory that
                         // ends at at.End, and this difference is what the check reports.
                         const std::uint64_t gap = SecondDirectory(at).size();
                         return {{"", ArchiveFinding("Центральный каталог (смещение " + N(at.Directory) +
                                                     "): каталог кончается на смещении " + N(at.End) +
                                                     ", а запись конца каталога начинается на смещении " +
                                                     N(at.End + gap) + ": " + N(gap) +
                                                     " байт не принадлежат ни одной записи, там может лежать другой "
                                                     "каталог.")}};
                     },
                     [](const TCraftedBytes& at) {
                         // The insertion comes after the directory, so no entry and no directory
                         // header moves and the stored offsets stay right.
                         return at.Bytes.substr(0, at.End) + SecondDirectory(at) + at.Bytes.substr(at.End);
                     }},
        THostileCase{"SecondPackageInTheComment",
                     [](TCraftedZip& zip) { zip.Comment = BuildCrafted(CraftedPackage()).Bytes; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The comment is a whole package that ends in its own end record, so that
                         // record is the last 22 bytes of the file. A search from the back meets
                         // it first, while the outer one lies at at.End and has the inner one
                         // inside its comment.
                         const std::uint64_t inner = at.Bytes.size() - 22;
                         return {{"", ArchiveFinding("Запись конца центрального каталога (смещение " + N(inner) +
                                                     "): она лежит в комментарии другой записи конца каталога "
                                                     "(смещение " +
                                                     N(at.End) + ")")}};
                     }},
        THostileCase{"EndRecordSignatureInTheComment",
                     [](TCraftedZip& zip) { zip.Comment = std::string("note PK\5\6 more", 15); },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The comment starts 22 bytes after the start of the end record and the
                         // signature stands behind «note », five characters, hence 22 + 5. No full
                         // record follows: the four bytes alone are enough for the finding.
                         return {{"", ArchiveFinding("Запись конца центрального каталога (смещение " + N(at.End) +
                                                     "): в комментарии архива, по смещению " + N(at.End + 22 + 5) +
                                                     ", есть сигнатура ещё одной записи конца каталога")}};
                     }},
        THostileCase{"AnotherPackageBeforeTheFirstEntry",
                     [](TCraftedZip& zip) { zip.Prefix = BuildCrafted(CraftedPackage()).Bytes; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // Here the stored offsets count the prefix, so the archive is consistent
                         // and at.Local[0], the start of scan.pdf, equals the number of bytes in
                         // front of it.
                         return {{"", ArchiveFinding("Байты перед первой записью «scan.pdf» (смещение 0): " +
                                                     N(at.Local[0]) + " байт не принадлежат" + kUnaccounted)}};
                     }},
        THostileCase{"JunkBeforeTheFirstEntryOffsetsNotShifted", {},
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The records lie 100 bytes further on than the offsets say. By its
                         // stored offset and size the directory ends at at.End, but the end record
                         // is found at at.End + 100, so the junk shows up as a gap here and not in
                         // front of scan.pdf.
                         return {{"", ArchiveFinding("Центральный каталог (смещение " + N(at.Directory) +
                                                     "): каталог кончается на смещении " + N(at.End) +
                                                     ", а запись конца каталога начинается на смещении " +
                                                     N(at.End + 100) + ": 100 байт не принадлежат")}};
                     },
                     [](const TCraftedBytes& at) { return std::string(100, 'J') + at.Bytes; }},
        THostileCase{"HiddenEntryBetweenEntries",
                     [](TCraftedZip& zip) {
                         // Position 2 is between a.xls and the manifest. The entry gets a local
                         // header and data but no directory header, so a reader that follows the
                         // directory passes over it while one that scans local headers finds it.
                         zip.Entries.insert(zip.Entries.begin() + 2,
                                            {.Name = "evil.exe", .Data = "MZ evil", .InDirectory = false});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         const std::uint64_t evil = at.Local[at.Index("evil.exe")];
                         return {{"", ArchiveFinding("Байты между записью «a.xls» и записью «FileList.xml» (смещение " +
                                                     N(evil) + "): " + N(at.Local[3] - evil) + " байт не принадлежат" +
                                                     kUnaccounted)}};
                     }},
        THostileCase{"HiddenEntryBeforeTheDirectory",
                     [](TCraftedZip& zip) {
                         // Now the hidden entry comes last, so back() would no longer be the
                         // manifest, and the gap runs up to the directory.
                         zip.Entries.push_back({.Name = "evil.exe", .Data = "MZ evil", .InDirectory = false});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         const std::uint64_t evil = at.Local[at.Index("evil.exe")];
                         return {{"", ArchiveFinding("Байты между записью «FileList.xml» и центральным каталогом "
                                                     "(смещение " +
                                                     N(evil) + "): " + N(at.Directory - evil) + " байт не принадлежат" +
                                                     kUnaccounted)}};
                     }},
        THostileCase{"UnicodePathNamingADevice",
                     [](TCraftedZip& zip) {
                         // The CRC-32 in the block is made from the header's name, a.xls, so a
                         // reader that tests it accepts the block and uses the name it gives.
                         Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("a.xls", "CON.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок Unicode Path (0x7075) даёт имя «CON.xls», а не «a.xls»: unzip и "
                                               "7-Zip распакуют запись под этим именем."}};
                     }},
        THostileCase{"UnicodePathLeavingThePackageInTheLocalHeader",
                     [](TCraftedZip& zip) {
                         // The directory header is left as it was, so the check must look at the
                         // blocks of both headers.
                         Entry(zip, "a.xls").LocalExtra =
                             ExtraBlock(0x7075, UnicodeBlockData("a.xls", "..\\..\\evil.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Локальный заголовок записи «a.xls» " + Local(at, "a.xls") +
                                               "блок Unicode Path (0x7075) даёт имя «..\\..\\evil.xls», а не «a.xls»"}};
                     }},
        THostileCase{"UnicodePathMadeForAnotherName",
                     [](TCraftedZip& zip) {
                         // The block gives the right name, but its CRC-32 belongs to b.xls, and
                         // that alone is enough for the finding.
                         Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("b.xls", "a.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок Unicode Path (0x7075) составлен не для этого имени: CRC-32 не "
                                               "сходится."}};
                     }},
        THostileCase{"UnicodeCommentWithoutAComment",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x6375, UnicodeBlockData("", "CON.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок Unicode Comment (0x6375) даёт комментарий «CON.xls», а не «»."}};
                     }},
        THostileCase{"Utf8NameWithoutBit11ButWithUnicodePath",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.Name = "Заявка.xls";
                         // The block is correct and gives the true name, yet the entry is refused:
                         // bit 11 is not set, and a reader that ignores the block takes the bytes
                         // as CP866.
                         entry.CentralExtra = ExtraBlock(0x7075, UnicodeBlockData(entry.Name, entry.Name));
                         zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"Заявка.xls"});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The UTF-8 bytes read as CP866: З is D0 97, which shows as ╨Ч. One bad
                         // header gives three findings, since the check goes on with this
                         // spelling: the manifest's Заявка.xls has no file, and the garbled file
                         // has no place in the manifest.
                         const std::string garbled = "╨Ч╨░╤П╨▓╨║╨░.xls";
                         return {{garbled, "Заголовок записи «" + garbled + "» в центральном каталоге (смещение " +
                                               N(at.Central[1]) +
                                               "): имя записано в UTF-8, но флаг UTF-8 (бит 11) не установлен: "
                                               "получатель прочтёт его в CP866 как «" +
                                               garbled + "», а блок Unicode Path (0x7075) даёт «Заявка.xls»."},
                                 {"Заявка.xls", "указан в манифесте, но в пакете такого файла нет"},
                                 {garbled, "файла нет в манифесте"}};
                     }},
        THostileCase{"DirectoryAttribute", [](TCraftedZip& zip) { Entry(zip, "a.xls").ExternalAttributes = 0x10; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "внешние атрибуты 0x00000010 помечают папку, а в пакете должны быть только "
                                               "файлы: 7-Zip и bsdtar создадут папку."}};
                     }},
        THostileCase{"UnixSymlink",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.VersionMadeBy = 0x031E;
                         // 0120000 is the type of a symbolic link and 0777 its permissions;
                         // shifted by 16 bits they give the 0xA1FF0000 of the text. A reader that
                         // makes the link takes the entry's data as its target.
                         entry.ExternalAttributes = 0120777u << 16;
                         entry.Data = "/etc/passwd";
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "внешние атрибуты 0xA1FF0000 — режим Unix символической ссылки, а в "
                                               "пакете должны быть только файлы: unzip, 7-Zip и bsdtar создадут "
                                               "ссылку."}};
                     }},
        THostileCase{"UnixFifo",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").VersionMadeBy = 0x031E;
                         // Type 0010000 is a named pipe. It stands for the kinds that are neither
                         // file, folder nor link, which share one text.
                         Entry(zip, "a.xls").ExternalAttributes = 010644u << 16;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") + "внешние атрибуты 0x11A40000 — режим Unix не обычного "
                                                                  "файла (устройство, канал или сокет)"}};
                     }},
        THostileCase{"UnixFolderMode",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").VersionMadeBy = 0x031E;
                         // The low byte is zero, so the MS-DOS folder bit is not set and the
                         // folder is told from the Unix type 040000 alone.
                         Entry(zip, "a.xls").ExternalAttributes = 040755u << 16;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") + "внешние атрибуты 0x41ED0000 помечают папку"}};
                     }},
        THostileCase{"VersionNeededAbove45", [](TCraftedZip& zip) { Entry(zip, "a.xls").VersionNeeded = 63; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The field holds ten times the version, so 63 is read as 6.3 and the
                         // limit 45 as 4.5.
                         return {{"a.xls", "Запись «a.xls» " + Local(at, "a.xls") +
                                               "для распаковки нужна версия формата 6.3, а читаются записи до версии "
                                               "4.5: unzip такую запись пропустит."}};
                     }},
        THostileCase{"FlagBit5PatchedData", [](TCraftedZip& zip) { Entry(zip, "a.xls").Flags = 0x0020; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Запись «a.xls» " + Local(at, "a.xls") +
                                               "флаги 0x0020: бит 5 (данные-заплатка) не поддерживается, другие "
                                               "программы прочтут такую запись иначе или не прочтут."}};
                     }},
        THostileCase{"FlagBits6And13", [](TCraftedZip& zip) { Entry(zip, "a.xls").Flags = 0x2040; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // 0x2040 is 0x2000 + 0x40, bits 13 and 6. Both come in one finding, in
                         // rising order.
                         return {{"a.xls", "Запись «a.xls» " + Local(at, "a.xls") +
                                               "флаги 0x2040: биты 6 (стойкое шифрование), 13 не поддерживаются"}};
                     }},
        THostileCase{"LocalSizesAllOnesWithoutZip64",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").LocalCompressedSize = 0xFFFFFFFF;
                         // Both sizes are wrong, but one finding is expected, for the compressed
                         // size. Without a ZIP64 block the value is no marker and is compared as
                         // the plain number 4294967295.
                         Entry(zip, "a.xls").LocalUncompressedSize = 0xFFFFFFFF;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Локальный заголовок записи «a.xls» " + Local(at, "a.xls") +
                                               "сжатый размер 4294967295 (0xFFFFFFFF без блока ZIP64), а в "
                                               "центральном каталоге — "}};
                     }},
        THostileCase{"DeflateBombDeclaring4GiB",
                     [](TCraftedZip& zip) { Entry(zip, "a.xls").DeclaredSize = 0xFFFFFFFF; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The sum is 4294967295 for a.xls, 3000 for scan.pdf and the manifest's
                         // length, taken from a fresh package because this row leaves the manifest
                         // alone. The ull suffix matters: in 32 bits the first addition would wrap
                         // to 2999.
                         return {{"", "Центральный каталог (смещение " + N(at.Directory) + "): записи объявляют " +
                                          N(0xFFFFFFFFull + 3000 + CraftedPackage().Entries[2].Data.size()) +
                                          " байт, больше чем в 1000 раз больше самого пакета (" + N(at.Bytes.size()) +
                                          " байт): похоже на zip-бомбу, пакет не распаковывается."}};
                     }},
        THostileCase{"EntryPackedMoreThan1000To1",
                     [](TCraftedZip& zip) {
                         // Deflate can pack zeros at slightly more than 1000 to 1, so the entry
                         // passes its own limit with its true size declared.
                         zip.Entries.insert(zip.Entries.begin() + 2, {.Name = "zeros.xls", .Data = std::string(4 << 20, '\0')});
                         // Four MiB would also break the limit for the whole package if that
                         // stayed below some 4200 bytes. The random scan makes the package larger,
                         // so the entry's own limit is the one that answers.
                         zip.Entries[0].Data = RandomText(10000, 5);
                         zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"a.xls", "zeros.xls"});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The compressed length is the distance to the next local header less 30
                         // bytes of header and the 9 of the name zeros.xls.
                         return {{"zeros.xls", Central(at, "zeros.xls") + "объявлено 4194304 байт из " +
                                                   N(at.Local[3] - at.Local[2] - 30 - 9) +
                                                   " байт сжатых данных, больше чем в 1000 раз: похоже на zip-бомбу, "
                                                   "запись не распаковывается."}};
                     }},
        // unzip, 7-Zip and libarchive take only the capped sizes from a ZIP64 block: here the
        // first value, a wrong one, as the compressed size; the check read the second.
        THostileCase{"Zip64BlockWithBothSizesWhereOnlyTheCompressedIsCapped",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.Deflate = false;
                         entry.LocalCompressedSize = 0xFFFFFFFF;
                         // One size is capped, so 8 bytes belong in the block and it has 16. A
                         // reader that fills just capped fields takes the first value, 100 too
                         // many, as the compressed size, while one that expects both values finds
                         // the true one in second place.
                         entry.LocalExtra = ExtraBlock(0x0001, Le(entry.Data.size() + 100, 8) + Le(entry.Data.size(), 8));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Локальный заголовок записи «a.xls» " + Local(at, "a.xls") +
                                               "блок ZIP64 (0x0001) длиной 16 байт, а значения полей, равных "
                                               "0xFFFFFFFF, занимают 8: unzip, 7-Zip и libarchive берут из блока "
                                               "только их, по порядку (размер, сжатый размер, смещение, номер тома), "
                                               "другие программы прочтут его иначе."}};
                     }},
        THostileCase{"Zip64BlockInTheDirectoryWithNoFieldCapped",
                     [](TCraftedZip& zip) { Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x0001, Le(12345, 8)); },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // No field of this directory header is capped, so the expected length is
                         // 0. The result is a finding about the whole archive, with an empty entry
                         // name, and the entry's header is named inside the text.
                         return {{"", ArchiveFinding(Central(at, "a.xls") +
                                                     "блок ZIP64 (0x0001) длиной 8 байт, а значения полей, равных "
                                                     "0xFFFFFFFF, занимают 0")}};
                     }},
        // A streaming reader ends a stored entry with a data descriptor at the first descriptor
        // signature followed by the CRC-32 of the data before it, and reads on from there.
        THostileCase{"StoredEntryHidingAnotherBehindADataDescriptor",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.Deflate = false;
                         entry.Descriptor = true;
                         // The directory sees one stored file made of the three parts, followed by
                         // its true descriptor. A streaming reader ends the file after the 16
                         // bytes of kBeforeDescriptor, where signature and CRC-32 agree, and takes
                         // evil.exe for the next entry.
                         entry.Data = kBeforeDescriptor + StoredDescriptor(kBeforeDescriptor) + kHiddenAfterDescriptor;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         const std::uint64_t data = at.Local[1] + 30 + 5;
                         return {{"a.xls", "Данные записи «a.xls» (смещение " + N(data) +
                                               "): в данных несжатой записи, по смещению " +
                                               N(data + kBeforeDescriptor.size()) +
                                               ", лежит сигнатура дескриптора данных и CRC-32 данных перед ней: "
                                               "программа, читающая архив потоком (bsdtar из канала), закончит запись "
                                               "там и прочтёт остальное как другие записи."}};
                     }},
        THostileCase{"StoredEntryWithAnUnsignedDataDescriptor",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.Deflate = false;
                         entry.Descriptor = true;
                         entry.DescriptorSignature = false;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // Without its signature the descriptor is 12 bytes, a CRC-32 and two
                         // 4-byte sizes, and ends where the manifest's local header begins.
                         // Deflated data mark their own end and stored data don't, so a streaming
                         // reader needs the signature here.
                         return {{"a.xls", "Дескриптор данных записи «a.xls» (смещение " + N(at.Local[2] - 12) +
                                               "): запись не сжата, а у её дескриптора нет сигнатуры: программа, "
                                               "читающая архив потоком, ищет конец такой записи по сигнатуре и найдёт "
                                               "его не там."}};
                     }},
        // libarchive takes an entry's type from its block 0x6C78, in either header.
        THostileCase{"LibarchiveBlockMakingALinkInTheLocalHeader",
                     [](TCraftedZip& zip) {
                         // The directory's attributes stay those of a plain file; just the block
                         // in the local header says link, with the path in the data as its target.
                         Entry(zip, "a.xls").LocalExtra = LibarchiveBlock(0120777u << 16);
                         Entry(zip, "a.xls").Data = "/etc/passwd";
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Локальный заголовок записи «a.xls» " + Local(at, "a.xls") +
                                               "блок libarchive (0x6C78) даёт внешние атрибуты 0xA1FF0000 — режим "
                                               "Unix символической ссылки: bsdtar создаст ссылку, а в пакете должны "
                                               "быть только файлы."}};
                     }},
        THostileCase{"LibarchiveBlockMakingAFolderInTheDirectory",
                     [](TCraftedZip& zip) { Entry(zip, "a.xls").CentralExtra = LibarchiveBlock(0x10); },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок libarchive (0x6C78) даёт внешние атрибуты 0x00000010 — папку: "
                                               "bsdtar создаст папку, а в пакете должны быть только файлы."}};
                     }},
        // The Windows builds of 7-Zip and unzip read a name from a Unix host in cp1251.
        THostileCase{"Cp866NameWithoutBit11FromAUnixHost",
                     [](TCraftedZip& zip) {
                         TCraftedEntry& entry = Entry(zip, "a.xls");
                         entry.Name = "\x87\xA0\xEF\xA2\xAA\xA0.xls"; // "Заявка.xls" in CP866
                         // High byte 3 means Unix. The same name with 0x0A3F, NTFS, is among the
                         // good variants, so the host alone decides.
                         entry.VersionMadeBy = 0x031E;
                         zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"Заявка.xls"});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // The entry goes by its CP866 reading, which matches the manifest, so
                         // there is one finding. In cp1251 the byte 87 is ‡ and A0 a no-break
                         // space, written as an escape because it can't be seen in the source.
                         return {{"Заявка.xls", "Заголовок записи «Заявка.xls» в центральном каталоге (смещение " +
                                                    N(at.Central[1]) +
                                                    "): имя записано без флага UTF-8 (бит 11) в заголовке системы 3 "
                                                    "(старший байт «version made by»), а не MS-DOS (0) или NTFS (10): "
                                                    "Windows-версии 7-Zip и unzip прочтут его в кодировке ANSI "
                                                    "(cp1251) как «‡\u00A0пўЄ\u00A0.xls», а не в CP866 как "
                                                    "«Заявка.xls»."}};
                     }},
        THostileCase{"ConsoleDeviceNames",
                     [](TCraftedZip& zip) {
                         zip.Entries.insert(zip.Entries.begin() + 2, {.Name = "CONIN$", .Data = "in"});
                         zip.Entries.insert(zip.Entries.begin() + 3, {.Name = "conout$.xls", .Data = "out"});
                         zip.Entries.back().Data =
                             CraftedManifest(zip.Entries[0].Data, {"a.xls", "CONIN$", "conout$.xls"});
                     },
                     [](const TCraftedBytes&) -> std::vector<TExpectedFinding> {
                         return {{"CONIN$", "имя недопустимо для Windows: \"CONIN$\" — имя устройства Windows"},
                                 {"conout$.xls", "имя недопустимо для Windows: \"conout$\" — имя устройства Windows"}};
                     }},
        // On a volume with short names, REQUES~1.XLS opens request_number_one.xls.
        THostileCase{"ShortNameOfAnotherEntry",
                     [](TCraftedZip& zip) {
                         zip.Entries.insert(zip.Entries.begin() + 2,
                                            {.Name = "request_number_one.xls", .Data = "first request"});
                         // This is the form Windows makes from the long name: six characters, a
                         // tilde and a number, and the first three letters of the extension. The
                         // two names differ as text, so comparing their WindowsNameKey would not
                         // show the clash.
                         zip.Entries.insert(zip.Entries.begin() + 3, {.Name = "REQUES~1.XLS", .Data = "second"});
                         zip.Entries.back().Data = CraftedManifest(
                             zip.Entries[0].Data, {"a.xls", "request_number_one.xls", "REQUES~1.XLS"});
                     },
                     [](const TCraftedBytes&) -> std::vector<TExpectedFinding> {
                         return {{"REQUES~1.XLS", "для Windows это может быть короткое имя (8.3) файла "
                                                  "«request_number_one.xls»: на томе с короткими именами у получателя "
                                                  "один файл заменит другой"}};
                     }},
        // Linux builds of unzip call the entries of such an archive overlapping and stop.
        THostileCase{"UnicodePathInAnArchiveWithADataDescriptor",
                     [](TCraftedZip& zip) {
                         // Descriptor and block are put on different entries, because the pair is
                         // refused even when no single entry has both. Each is accepted by itself
                         // in GoodPackagesTest.cpp.
                         Entry(zip, "scan.pdf").Descriptor = true;
                         Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("a.xls", "a.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок Unicode Path (0x7075) у имени без флага UTF-8 (бит 11), а в архиве "
                                               "есть дескрипторы данных: unzip 6.0 с проверкой на перекрытие записей "
                                               "(Debian, Ubuntu, Fedora) сочтёт записи перекрывающимися и не распакует "
                                               "пакет дальше первого дескриптора."}};
                     }},
        THostileCase{"BytesOtherThanZerosAfterTheEndRecord", [](TCraftedZip& zip) { zip.After = std::string(7, '\0') + "x"; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         // Seven zeros and an x make the 8 bytes. The one that is not zero comes
                         // last, so a check that looked at just the first of them would miss it.
                         return {{"", ArchiveFinding("Запись конца центрального каталога (смещение " + N(at.End) +
                                                     "): за ней и её комментарием ещё 8 байт, и не все они нулевые: "
                                                     "там может лежать другой архив или запись, которую найдут другие "
                                                     "программы.")}};
                     }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HostileArchive, ABombIsRefusedBeforeAnythingIsUnpacked)
{
    TTestDir dir;
    TCraftedZip zip = CraftedPackage();
    Entry(zip, "a.xls").DeclaredSize = 0xFFFFFFFF;
    const std::string path = dir / "bomb.zip";
    WriteFile(path, BuildCrafted(zip).Bytes);
    // Keeps the highest progress the callback reports; zero at the end means that no unpacked byte
    // was announced.
    std::uint64_t unpacked = 0;
    const TPackageCheck check = CheckPackage(
        path, [&](std::uint64_t done, std::uint64_t, const std::string&) { unpacked = std::max(unpacked, done); });
    // The entries are still listed, so the loop below has something to test; their hashes are
    // empty, since computing one means unpacking the entry.
    ASSERT_EQ(check.Entries.size(), 3u);
    for (const TPackageEntryReport& entry : check.Entries)
        EXPECT_TRUE(entry.Sha256.empty()) << entry.Name << " was read";
    EXPECT_EQ(unpacked, 0u);
}

// Info-ZIP's zip on a UTF-8 system stores the name's UTF-8 bytes without bit 11: a Windows
// receiver reads them in CP866, and the check says so.
TEST(HostileArchive, InfoZipUtf8NamesWithoutBit11StayRefused)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    WriteSourceFiles(dir);
    std::string output;
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "in") + " && zip -q ../out.zip " + kSourceFiles, &output), 0) << output;
    const TParsedArchive parsed = ParseZipArchive(dir / "out.zip");
    // This and the next line are preconditions: if zip set bit 11 or stored the name otherwise,
    // the findings below would be tested on the wrong input.
    ASSERT_EQ(parsed.Entries[2].Name, "Заявка.xls") << "the UTF-8 bytes as stored";
    ASSERT_EQ(parsed.Entries[2].Flags & 0x0800, 0);

    const std::string garbled = "╨Ч╨░╤П╨▓╨║╨░.xls";
    // The same three findings as in the crafted case with the Unicode Path block, but the first
    // one ends after the garbled name, with no block to report.
    ExpectFindings(CheckPackage(dir / "out.zip"),
                   {{garbled, "Заголовок записи «" + garbled + "» в центральном каталоге (смещение " +
                                  N(parsed.Entries[2].Offset) +
                                  "): имя записано в UTF-8, но флаг UTF-8 (бит 11) не установлен: получатель прочтёт "
                                  "его в CP866 как «" +
                                  garbled + "»."},
                    {"Заявка.xls", "указан в манифесте, но в пакете такого файла нет"},
                    {garbled, "файла нет в манифесте"}});
}

} // namespace
} // namespace zpack::test
