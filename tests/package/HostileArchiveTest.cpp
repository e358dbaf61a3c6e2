// The package check on archives crafted as an attacker would craft them: each one is a good
// package but for one thing that makes unzip, 7-Zip, bsdtar or Python unpack something else
// than the check saw, or makes the check itself pay without bound. And the same package as
// the real writers make it, which must stay good.
#include "DamagedPackages.h"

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

std::string Findings(const TPackageCheck& check)
{
    std::string text;
    for (const TPackageFinding& finding : check.Findings)
        text += "\n  " + finding.Message();
    return text;
}

// Every finding of check, in order, names the entry and contains the text expected.
void ExpectFindings(const TPackageCheck& check, const std::vector<TExpectedFinding>& expected)
{
    EXPECT_TRUE(check.Readable);
    EXPECT_FALSE(check.Good());
    ASSERT_EQ(check.Findings.size(), expected.size()) << Findings(check);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(check.Findings[i].EntryName, expected[i].EntryName) << Findings(check);
        EXPECT_NE(check.Findings[i].Text.find(expected[i].Text), std::string::npos)
            << check.Findings[i].Text << "\nshould contain\n" << expected[i].Text;
    }
}

// With ZPACK_HOSTILE_DIR set, each case's package is kept there as <case>.zip as well: to
// time zpack-cli --verify on it, or to seed the fuzz corpus.
void Keep(const std::string& path)
{
    const char* folder = std::getenv("ZPACK_HOSTILE_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::copy_file(path, std::string(folder) + "/" + name.substr(name.find('/') + 1) + ".zip",
                               std::filesystem::copy_options::overwrite_existing);
}

TPackageCheck CheckBytes(const TTestDir& dir, const std::string& bytes)
{
    const std::string path = dir / "hostile.zip";
    WriteFile(path, bytes);
    return CheckPackage(path);
}

// ---- Crafted archives -----------------------------------------------------------------------

struct THostileCase {
    const char* Name;
    std::function<void(TCraftedZip& zip)> Craft;
    std::function<std::vector<TExpectedFinding>(const TCraftedBytes& at)> Findings;
    // When set, makes the bytes from the crafted package (for what the builder cannot say).
    std::function<std::string(const TCraftedBytes& at)> Bytes = {};
};

std::ostream& operator<<(std::ostream& out, const THostileCase& c)
{
    return out << c.Name;
}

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
    std::string record("PK\5\6\0\0\0\0", 8);
    for (const auto& [value, width] : {std::pair<std::uint64_t, int>{entries, 2}, {entries, 2}, {size, 4}, {offset, 4},
                                       {commentLength, 2}}) {
        for (int i = 0; i < width; ++i)
            record += static_cast<char>(value >> (8 * i));
    }
    return record;
}

const std::string kUnaccounted = " ни одной записи каталога: другие программы могут найти там записи, которых нет в каталоге.";

std::string ArchiveFinding(const std::string& text)
{
    return "Архив не читается: " + text;
}

std::string Central(const TCraftedBytes& at, const std::string& name)
{
    return "Заголовок записи «" + name + "» в центральном каталоге (смещение " + N(at.Central[at.Index(name)]) + "): ";
}

std::string Local(const TCraftedBytes& at, const std::string& name)
{
    return "(смещение " + N(at.Local[at.Index(name)]) + "): ";
}

class HostileArchive : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileArchive, GetsItsFindingNamingTheRecordAndOffset)
{
    TTestDir dir;
    TCraftedZip zip = CraftedPackage();
    ASSERT_TRUE(CheckBytes(dir, BuildCrafted(zip).Bytes).Good()) << "the package before the attack is good";
    if (GetParam().Craft)
        GetParam().Craft(zip);
    const TCraftedBytes built = BuildCrafted(zip);
    const TPackageCheck check = CheckBytes(dir, GetParam().Bytes ? GetParam().Bytes(built) : built.Bytes);
    Keep(dir / "hostile.zip");
    ExpectFindings(check, GetParam().Findings(built));
}

// A second directory and end record of the same entries, for the gap before the real end.
std::string SecondDirectory(const TCraftedBytes& at)
{
    const std::uint64_t size = at.End - at.Directory;
    return at.Bytes.substr(at.Directory, size) + EndRecord(3, size, at.End, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(
        THostileCase{"SecondDirectoryBeforeTheEndRecord", {},
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         const std::uint64_t gap = SecondDirectory(at).size();
                         return {{"", ArchiveFinding("Центральный каталог (смещение " + N(at.Directory) +
                                                     "): каталог кончается на смещении " + N(at.End) +
                                                     ", а запись конца каталога начинается на смещении " +
                                                     N(at.End + gap) + ": " + N(gap) +
                                                     " байт не принадлежат ни одной записи, там может лежать другой "
                                                     "каталог.")}};
                     },
                     [](const TCraftedBytes& at) {
                         return at.Bytes.substr(0, at.End) + SecondDirectory(at) + at.Bytes.substr(at.End);
                     }},
        THostileCase{"SecondPackageInTheComment",
                     [](TCraftedZip& zip) { zip.Comment = BuildCrafted(CraftedPackage()).Bytes; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         const std::uint64_t inner = at.Bytes.size() - 22;
                         return {{"", ArchiveFinding("Запись конца центрального каталога (смещение " + N(inner) +
                                                     "): она лежит в комментарии другой записи конца каталога "
                                                     "(смещение " +
                                                     N(at.End) + ")")}};
                     }},
        THostileCase{"EndRecordSignatureInTheComment",
                     [](TCraftedZip& zip) { zip.Comment = std::string("note PK\5\6 more", 15); },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"", ArchiveFinding("Запись конца центрального каталога (смещение " + N(at.End) +
                                                     "): в комментарии архива, по смещению " + N(at.End + 22 + 5) +
                                                     ", есть сигнатура ещё одной записи конца каталога")}};
                     }},
        THostileCase{"AnotherPackageBeforeTheFirstEntry",
                     [](TCraftedZip& zip) { zip.Prefix = BuildCrafted(CraftedPackage()).Bytes; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"", ArchiveFinding("Байты перед первой записью «scan.pdf» (смещение 0): " +
                                                     N(at.Local[0]) + " байт не принадлежат" + kUnaccounted)}};
                     }},
        THostileCase{"JunkBeforeTheFirstEntryOffsetsNotShifted", {},
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"", ArchiveFinding("Центральный каталог (смещение " + N(at.Directory) +
                                                     "): каталог кончается на смещении " + N(at.End) +
                                                     ", а запись конца каталога начинается на смещении " +
                                                     N(at.End + 100) + ": 100 байт не принадлежат")}};
                     },
                     [](const TCraftedBytes& at) { return std::string(100, 'J') + at.Bytes; }},
        THostileCase{"HiddenEntryBetweenEntries",
                     [](TCraftedZip& zip) {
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
                         Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("a.xls", "CON.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") +
                                               "блок Unicode Path (0x7075) даёт имя «CON.xls», а не «a.xls»: unzip и "
                                               "7-Zip распакуют запись под этим именем."}};
                     }},
        THostileCase{"UnicodePathLeavingThePackageInTheLocalHeader",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").LocalExtra =
                             ExtraBlock(0x7075, UnicodeBlockData("a.xls", "..\\..\\evil.xls"));
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", "Локальный заголовок записи «a.xls» " + Local(at, "a.xls") +
                                               "блок Unicode Path (0x7075) даёт имя «..\\..\\evil.xls», а не «a.xls»"}};
                     }},
        THostileCase{"UnicodePathMadeForAnotherName",
                     [](TCraftedZip& zip) {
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
                         entry.CentralExtra = ExtraBlock(0x7075, UnicodeBlockData(entry.Name, entry.Name));
                         zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"Заявка.xls"});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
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
                         Entry(zip, "a.xls").ExternalAttributes = 010644u << 16;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") + "внешние атрибуты 0x11A40000 — режим Unix не обычного "
                                                                  "файла (устройство, канал или сокет)"}};
                     }},
        THostileCase{"UnixFolderMode",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").VersionMadeBy = 0x031E;
                         Entry(zip, "a.xls").ExternalAttributes = 040755u << 16;
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"a.xls", Central(at, "a.xls") + "внешние атрибуты 0x41ED0000 помечают папку"}};
                     }},
        THostileCase{"VersionNeededAbove45", [](TCraftedZip& zip) { Entry(zip, "a.xls").VersionNeeded = 63; },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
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
                         return {{"a.xls", "Запись «a.xls» " + Local(at, "a.xls") +
                                               "флаги 0x2040: биты 6 (стойкое шифрование), 13 не поддерживаются"}};
                     }},
        THostileCase{"LocalSizesAllOnesWithoutZip64",
                     [](TCraftedZip& zip) {
                         Entry(zip, "a.xls").LocalCompressedSize = 0xFFFFFFFF;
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
                         return {{"", "Центральный каталог (смещение " + N(at.Directory) + "): записи объявляют " +
                                          N(0xFFFFFFFFull + 3000 + CraftedPackage().Entries[2].Data.size()) +
                                          " байт, больше чем в 1000 раз больше самого пакета (" + N(at.Bytes.size()) +
                                          " байт): похоже на zip-бомбу, пакет не распаковывается."}};
                     }},
        THostileCase{"EntryPackedMoreThan1000To1",
                     [](TCraftedZip& zip) {
                         zip.Entries.insert(zip.Entries.begin() + 2, {.Name = "zeros.xls", .Data = std::string(4 << 20, '\0')});
                         zip.Entries[0].Data = RandomText(10000, 5);
                         zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"a.xls", "zeros.xls"});
                     },
                     [](const TCraftedBytes& at) -> std::vector<TExpectedFinding> {
                         return {{"zeros.xls", Central(at, "zeros.xls") + "объявлено 4194304 байт из " +
                                                   N(at.Local[3] - at.Local[2] - 30 - 9) +
                                                   " байт сжатых данных, больше чем в 1000 раз: похоже на zip-бомбу, "
                                                   "запись не распаковывается."}};
                     }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HostileArchive, ABombIsRefusedBeforeAnythingIsUnpacked)
{
    TTestDir dir;
    TCraftedZip zip = CraftedPackage();
    Entry(zip, "a.xls").DeclaredSize = 0xFFFFFFFF;
    const std::string path = dir / "bomb.zip";
    WriteFile(path, BuildCrafted(zip).Bytes);
    std::uint64_t unpacked = 0;
    const TPackageCheck check = CheckPackage(
        path, [&](std::uint64_t done, std::uint64_t, const std::string&) { unpacked = std::max(unpacked, done); });
    ASSERT_EQ(check.Entries.size(), 3u);
    for (const TPackageEntryReport& entry : check.Entries)
        EXPECT_TRUE(entry.Sha256.empty()) << entry.Name << " was read";
    EXPECT_EQ(unpacked, 0u);
}

// ---- Good packages stay good ----------------------------------------------------------------

TEST(HostileArchive, CraftedVariantsOfAGoodPackageStayGood)
{
    TTestDir dir;
    const std::vector<std::pair<const char*, std::function<void(TCraftedZip&)>>> variants = {
        {"hidden and system attributes", [](TCraftedZip& zip) { Entry(zip, "a.xls").ExternalAttributes = 0x27; }},
        {"a Unix regular file, rw-r--r--",
         [](TCraftedZip& zip) {
             Entry(zip, "a.xls").VersionMadeBy = 0x031E;
             Entry(zip, "a.xls").ExternalAttributes = 0100644u << 16;
         }},
        {"a Unicode Path block giving the name itself",
         [](TCraftedZip& zip) { Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("a.xls", "a.xls")); }},
        {"an archive comment", [](TCraftedZip& zip) { zip.Comment = "submission"; }},
        {"a data descriptor", [](TCraftedZip& zip) { Entry(zip, "a.xls").Descriptor = true; }},
        {"stored entries",
         [](TCraftedZip& zip) {
             for (TCraftedEntry& entry : zip.Entries)
                 entry.Deflate = false;
         }},
    };
    for (const auto& [name, craft] : variants) {
        TCraftedZip zip = CraftedPackage();
        craft(zip);
        const TPackageCheck check = CheckBytes(dir, BuildCrafted(zip).Bytes);
        EXPECT_TRUE(check.Good()) << name << Findings(check);
    }
}

// The package of scan.pdf, a.xls, Заявка.xls and FileList.xml in the folder in/ of dir, packed
// by each tool as its user would pack it.
struct TWriterCase {
    const char* Name;
    const char* Command; // run in in/, writes ../out.zip
};

std::ostream& operator<<(std::ostream& out, const TWriterCase& c)
{
    return out << c.Name;
}

constexpr const char* kFiles = "scan.pdf a.xls Заявка.xls FileList.xml";

class GoodPackageFrom : public ::testing::TestWithParam<TWriterCase> {};

void WriteSources(const TTestDir& dir)
{
    std::filesystem::create_directories(dir / "in");
    const std::string scan = RandomText(150000, 9);
    WriteFile(dir / "in/scan.pdf", scan);
    std::string request;
    for (int i = 0; i < 2000; ++i)
        request += "row " + std::to_string(i) + ";request;1\n";
    WriteFile(dir / "in/a.xls", request);
    WriteFile(dir / "in/Заявка.xls", request.substr(0, 5000));
    WriteFile(dir / "in/FileList.xml", CraftedManifest(scan, {"a.xls", "Заявка.xls"}));
}

TEST_P(GoodPackageFrom, IsGood)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    WriteSources(dir);
    std::string output;
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "in") + " && " + GetParam().Command, &output), 0) << output;
    const TPackageCheck check = CheckPackage(dir / "out.zip");
    Keep(dir / "out.zip");
    EXPECT_TRUE(check.Good()) << Findings(check);
    EXPECT_EQ(check.Entries.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, GoodPackageFrom,
    ::testing::Values(
        TWriterCase{"PythonDeflated", "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('../out.zip', 'w', "
                                      "zipfile.ZIP_DEFLATED) as z:\n    for n in sys.argv[1:]: z.write(n)\" "
                                      "scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"PythonStored", "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('../out.zip', 'w') as z:\n"
                                    "    for n in sys.argv[1:]: z.write(n)\" scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"PythonZip64", "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('../out.zip', 'w', "
                                   "zipfile.ZIP_DEFLATED) as z:\n    for n in sys.argv[1:]:\n"
                                   "        with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())\" "
                                   "scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"PythonDataDescriptors",
                    "python3 -c \"import io, sys, zipfile\nclass Pipe(io.RawIOBase):\n"
                    "    def __init__(self): self.data = bytearray()\n    def writable(self): return True\n"
                    "    def write(self, b): self.data += b; return len(b)\npipe = Pipe()\n"
                    "with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for n in sys.argv[1:]: z.write(n)\nopen('../out.zip', 'wb').write(pipe.data)\" "
                    "scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"SevenZip", "7z a -tzip -bd -bso0 ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"Bsdtar", "bsdtar --format zip -cf ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HostileArchive, OurOwnPackageWithACyrillicNameIsGood)
{
    TTestDir dir;
    WriteSources(dir);
    TZipWriter writer;
    for (const char* name : {"scan.pdf", "a.xls", "Заявка.xls", "FileList.xml"})
        ASSERT_GE(writer.AddSourceFile(dir / (std::string("in/") + name), name), 0);
    ASSERT_EQ(writer.BuildArchive(dir / "out.zip"), TArchiveBuildResult::abrDone);
    const TPackageCheck check = CheckPackage(dir / "out.zip");
    EXPECT_TRUE(check.Good()) << Findings(check);
}

// Info-ZIP's zip on a UTF-8 system stores the name's UTF-8 bytes without bit 11: a Windows
// receiver reads them in CP866, and the check says so.
TEST(HostileArchive, InfoZipUtf8NamesWithoutBit11StayRefused)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    WriteSources(dir);
    std::string output;
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "in") + " && zip -q ../out.zip " + kFiles, &output), 0) << output;
    const TParsedArchive parsed = ParseZipArchive(dir / "out.zip");
    ASSERT_EQ(parsed.Entries[2].Name, "Заявка.xls") << "the UTF-8 bytes as stored";
    ASSERT_EQ(parsed.Entries[2].Flags & 0x0800, 0);
    Keep(dir / "out.zip");

    const std::string garbled = "╨Ч╨░╤П╨▓╨║╨░.xls";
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
