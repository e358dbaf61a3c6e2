// Good packages stay good: ours, the same files as the common writers pack them, and crafted
// variants that every reader unpacks as the check reads them. For each, every reader is run
// and must unpack exactly what the check reports (support/ReaderContract.h).
#include "ReaderRuns.h"

#include "package/PackageCheck.h"
#include "support/CraftedZip.h"
#include "support/TestSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

namespace zpack::test {
namespace {

// The expectations are non-fatal, so the readers run even when the check has already failed and
// one report shows both sides. The readers work under dir / "readers", apart from the source files
// in in/.
void ExpectGood(const TTestDir& dir, const std::string& path, std::size_t entries)
{
    const TPackageCheck check = CheckPackage(path);
    EXPECT_TRUE(check.Good()) << FindingsText(check);
    EXPECT_EQ(check.Entries.size(), entries);
    ExpectReadersKeepTheContract(path, dir / "readers", check);
}

// Gives a reference into zip.Entries, so a Craft function must not insert entries while it holds
// one. An unknown name throws and fails the test, where a silent miss would leave the package
// unchanged and the case passing for nothing.
TCraftedEntry& Entry(TCraftedZip& zip, const std::string& name)
{
    for (TCraftedEntry& entry : zip.Entries) {
        if (entry.Name == name)
            return entry;
    }
    throw std::runtime_error("no entry " + name);
}

// Lowest byte first, as ZIP stores numbers: Le(0x031E, 2) gives 1E 03. Bytes above width are
// dropped, and width may be at most 8, since a shift by 64 bits or more is undefined.
std::string Le(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// ---- Crafted variants ------------------------------------------------------------------------

struct TVariant {
    const char* Name;
    std::function<void(TCraftedZip& zip)> Craft;
};

std::ostream& operator<<(std::ostream& out, const TVariant& v)
{
    return out << v.Name;
}

class GoodVariant : public ::testing::TestWithParam<TVariant> {};

TEST_P(GoodVariant, IsGoodAndEveryReaderUnpacksWhatTheCheckReports)
{
    TTestDir dir;
    TCraftedZip zip = CraftedPackage();
    GetParam().Craft(zip);
    WriteFile(dir / "good.zip", BuildCrafted(zip).Bytes);
    // The count is taken after Craft, so entries that a variant adds are expected too.
    ExpectGood(dir, dir / "good.zip", zip.Entries.size());
}

// Several variants sit just on the accepted side of a rule that HostileArchiveTest.cpp tests from
// the other side. The value 0x27 in the first sets the MS-DOS bits for read-only, hidden, system
// and archive, but not 0x10, which would make the entry a folder.
INSTANTIATE_TEST_SUITE_P(
    Crafted, GoodVariant,
    ::testing::Values(
        TVariant{"HiddenAndSystemAttributes", [](TCraftedZip& zip) { Entry(zip, "a.xls").ExternalAttributes = 0x27; }},
        TVariant{"UnixRegularFile",
                 [](TCraftedZip& zip) {
                     // The high byte 3 names Unix as the host, so the upper 16 bits of the
                     // attributes hold a file mode, here 0100644 for a regular file.
                     Entry(zip, "a.xls").VersionMadeBy = 0x031E;
                     Entry(zip, "a.xls").ExternalAttributes = 0100644u << 16;
                 }},
        TVariant{"UnicodePathGivingTheNameItself",
                 [](TCraftedZip& zip) {
                     // The block repeats the header's own name and its CRC-32 is made from that
                     // name, so no reader gets another one. No entry of this variant may have a
                     // data descriptor: the two together are refused.
                     Entry(zip, "a.xls").CentralExtra = ExtraBlock(0x7075, UnicodeBlockData("a.xls", "a.xls"));
                 }},
        TVariant{"ArchiveComment", [](TCraftedZip& zip) { zip.Comment = "submission"; }},
        TVariant{"DataDescriptor", [](TCraftedZip& zip) { Entry(zip, "a.xls").Descriptor = true; }},
        TVariant{"StoredEntries",
                 [](TCraftedZip& zip) {
                     for (TCraftedEntry& entry : zip.Entries)
                         entry.Deflate = false;
                 }},
        // bsdtar writing to a pipe: stored data with signed descriptors, zeros to a 10,240-byte block.
        TVariant{"StoredWithDataDescriptorsAndZeroPadding",
                 [](TCraftedZip& zip) {
                     for (TCraftedEntry& entry : zip.Entries) {
                         entry.Deflate = false;
                         entry.Descriptor = true;
                     }
                     // Zeros after the end record pass as padding; one other byte among them would
                     // make the check refuse the archive.
                     zip.After = std::string(9000, '\0');
                 }},
        // fflate's streaming writer: bit 3, a zero CRC and zero sizes in the local header alone.
        TVariant{"DataDescriptorFlaggedInTheLocalHeaderAlone",
                 [](TCraftedZip& zip) {
                     for (TCraftedEntry& entry : zip.Entries) {
                         entry.Descriptor = true;
                         entry.DescriptorFlagInDirectory = false;
                         // These local values disagree with the directory on purpose. With bit 3
                         // set in the local header the true ones follow the data, so the zeros
                         // must not count as a mismatch.
                         entry.LocalCrc = 0;
                         entry.LocalCompressedSize = 0;
                         entry.LocalUncompressedSize = 0;
                     }
                 }},
        TVariant{"Zip64BlockWithExactlyTheCappedSizes",
                 [](TCraftedZip& zip) {
                     TCraftedEntry& entry = Entry(zip, "a.xls");
                     entry.Deflate = false;
                     entry.LocalCompressedSize = 0xFFFFFFFF;
                     entry.LocalUncompressedSize = 0xFFFFFFFF;
                     // Both sizes are capped, so the block must hold two values, 16 bytes,
                     // uncompressed size first. The entry is stored, which makes them equal. With
                     // just one size capped the same 16 bytes are refused.
                     entry.LocalExtra = ExtraBlock(0x0001, Le(entry.Data.size(), 8) + Le(entry.Data.size(), 8));
                 }},
        TVariant{"LibarchiveBlockOfARegularFile",
                 [](TCraftedZip& zip) {
                     Entry(zip, "a.xls").LocalExtra =
                         ExtraBlock(0x6C78, "\7" + Le(0x031E, 2) + Le(0, 2) + Le(0100644u << 16, 4));
                 }},
        // A CP866 name without bit 11 from NTFS, which the Windows readers take in CP866 too.
        TVariant{"Cp866NameFromNtfs",
                 [](TCraftedZip& zip) {
                     TCraftedEntry& entry = Entry(zip, "a.xls");
                     entry.Name = "\x87\xA0\xEF\xA2\xAA\xA0.xls";
                     entry.VersionMadeBy = 0x0A3F;
                     // The header holds CP866 bytes while the manifest names the file in Unicode,
                     // so the check has to decode the name before it compares the two. The
                     // manifest is the last entry, hence back().
                     zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data, {"Заявка.xls"});
                 }},
        // An 8.3 name beside a long name it cannot be the short name of (another extension).
        TVariant{"TildeNameThatIsNoShortNameOfAnother",
                 [](TCraftedZip& zip) {
                     // Both go in front of the manifest, which must stay last for the back()
                     // below. A short name keeps the first three letters of the extension, so
                     // request_number_one.xls could become REQUES~1.XLS but not REQUES~1.TXT.
                     zip.Entries.insert(zip.Entries.begin() + 2, {.Name = "request_number_one.xls", .Data = "1"});
                     zip.Entries.insert(zip.Entries.begin() + 3, {.Name = "REQUES~1.TXT", .Data = "2"});
                     zip.Entries.back().Data = CraftedManifest(zip.Entries[0].Data,
                                                               {"a.xls", "request_number_one.xls", "REQUES~1.TXT"});
                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The common writers ----------------------------------------------------------------------

// The package of WriteSourceFiles, packed by each tool as its user would pack it.
struct TWriterCase {
    const char* Name;
    const char* Command; // run in in/, writes ../out.zip
};

std::ostream& operator<<(std::ostream& out, const TWriterCase& c)
{
    return out << c.Name;
}

class GoodPackageFrom : public ::testing::TestWithParam<TWriterCase> {};

TEST_P(GoodPackageFrom, IsGoodAndEveryReaderUnpacksWhatTheCheckReports)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    WriteSourceFiles(dir);
    std::string output;
    // Fatal, with the tool's output in the report, so that a failed run isn't taken for a bad
    // package. The command is joined on unquoted because it is shell text with quotes and
    // redirections of its own.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "in") + " && " + GetParam().Command, &output), 0) << output;
    ExpectGood(dir, dir / "out.zip", 4);
}

// Python's zipfile writing to a stream that cannot seek: data descriptors after the data.
#define ZPACK_PYTHON_PIPE(compression)                                                                        \
    "python3 -c \"import io, sys, zipfile\nclass Pipe(io.RawIOBase):\n"                                       \
    "    def __init__(self): self.data = bytearray()\n    def writable(self): return True\n"                  \
    "    def write(self, b): self.data += b; return len(b)\npipe = Pipe()\n"                                  \
    "with zipfile.ZipFile(pipe, 'w', " compression ") as z:\n"                                                \
    "    for n in sys.argv[1:]: z.write(n)\nopen('../out.zip', 'wb').write(pipe.data)\" "                     \
    "scan.pdf a.xls Заявка.xls FileList.xml"

// Заявка.xls makes each tool choose how to store a Cyrillic name. The Python programs stand in
// double quotes for the shell, so their own strings use single quotes, and the line breaks reach
// Python as they are.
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
        TWriterCase{"PythonToAPipe", ZPACK_PYTHON_PIPE("zipfile.ZIP_DEFLATED")},
        TWriterCase{"PythonToAPipeStored", ZPACK_PYTHON_PIPE("zipfile.ZIP_STORED")},
        TWriterCase{"SevenZip", "7z a -tzip -bd -bso0 ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"SevenZipUtf8", "7z a -tzip -mcu=on -bd -bso0 ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"SevenZipStored", "7z a -tzip -mx0 -bd -bso0 ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"},
        TWriterCase{"Bsdtar", "bsdtar --format zip -cf ../out.zip scan.pdf a.xls Заявка.xls FileList.xml"},
        // To a pipe: data descriptors, and zeros to the end of a 10,240-byte block.
        TWriterCase{"BsdtarToAPipe", "bsdtar --format zip -cf - scan.pdf a.xls Заявка.xls FileList.xml > ../out.zip"},
        TWriterCase{"BsdtarToAPipeStored", "bsdtar --format zip --options zip:compression=store -cf - scan.pdf a.xls "
                                           "Заявка.xls FileList.xml > ../out.zip"}),
    [](const auto& info) { return std::string(info.param.Name); });

#undef ZPACK_PYTHON_PIPE

TEST(GoodPackage, OursWithACyrillicNameIsGoodAndEveryReaderUnpacksWhatTheCheckReports)
{
    TTestDir dir;
    WriteSourceFiles(dir);
    TZipWriter writer;
    // The name in the archive is given apart from the path, so that in/ doesn't get into it. A
    // negative result counts as a failure.
    for (const char* name : {"scan.pdf", "a.xls", "Заявка.xls", "FileList.xml"})
        ASSERT_GE(writer.AddSourceFile(dir / (std::string("in/") + name), name), 0);
    ASSERT_EQ(writer.BuildArchive(dir / "out.zip"), TArchiveBuildResult::abrDone);
    ExpectGood(dir, dir / "out.zip", 4);
}

// ---- The JavaScript writers ------------------------------------------------------------------

// Packages that JSZip, fflate, yazl and archiver (from the npm registry) made of a scan, a.xls,
// Заявка.xls and the manifest, kept in writers/ (writers/regenerate makes them again): the
// build machine need not have Node.js.
const char* const kJavaScriptPackages[] = {
    "jszip-deflated",  "jszip-stored",      "jszip-streamed",    "fflate-deflated",
    "fflate-stored",   "fflate-streamed",   "yazl-deflated",     "yazl-stored",
    "yazl-streamed",   "archiver-deflated", "archiver-stored",
};

class GoodPackageFromJavaScript : public ::testing::TestWithParam<const char*> {};

TEST_P(GoodPackageFromJavaScript, IsGoodAndEveryReaderUnpacksWhatTheCheckReports)
{
    TTestDir dir;
    const std::string path = std::string(ZPACK_WRITER_PACKAGES) + "/" + GetParam() + ".zip";
    // Asserted first so that a package missing from the folder is reported by its path and not as
    // a bad archive.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    ExpectGood(dir, path, 4);
}

INSTANTIATE_TEST_SUITE_P(Writers, GoodPackageFromJavaScript, ::testing::ValuesIn(kJavaScriptPackages),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so yazl-stored becomes yazlstored. Two packages that differ in
                             // hyphens alone would clash.
                             std::erase(name, '-');
                             return name;
                         });

TEST(GoodPackageFromJavaScript, EveryPackageInTheFolderIsTested)
{
    std::set<std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(ZPACK_WRITER_PACKAGES)) {
        if (file.path().extension() == ".zip")
            found.insert(file.path().stem().string());
    }
    // Compared in both directions: a package added to the folder but not to the list fails, and so
    // does a listed one that is gone. The sets also remove the order of the folder, which isn't
    // defined.
    EXPECT_EQ(found, std::set<std::string>(std::begin(kJavaScriptPackages), std::end(kJavaScriptPackages)));
}

} // namespace
} // namespace zpack::test
