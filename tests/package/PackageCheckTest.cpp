// The package check on packages built as the build command builds them, whole and damaged,
// and on the same package made by other tools.
#include "DamagedPackages.h"

#include "package/PackageCheck.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zpack::test {
namespace {

// Gives failing checks a readable list. Each message starts on a new line, so the text can follow
// directly after other output.
std::string Findings(const TPackageCheck& check)
{
    std::string text;
    for (const TPackageFinding& finding : check.Findings)
        text += "\n  " + finding.Message();
    return text;
}

TEST(PackageCheck, AGoodPackageHasNoFindingsAndItsTable)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    // A null damage builds the package whole; the parameterized test below passes the address of
    // its case instead.
    const std::string path = BuildTestPackage(dir, nullptr);
    const TPackageCheck check = CheckPackage(path);
    EXPECT_TRUE(check.Good()) << Findings(check);
    // The count of 4 includes the manifest itself, next to the scan and two requests.
    EXPECT_EQ(check.Verdict(), "Пакет в порядке: 4 файла, контрольные суммы и манифест FileList.xml сходятся.");
    // An ASSERT, because the loop below indexes Entries up to 3 and must not run past a shorter
    // table.
    ASSERT_EQ(check.Entries.size(), 4u);
    const std::vector<std::pair<std::string, TManifestRole>> expected = {{"scan.pdf", TManifestRole::mrScan},
                                                                         {"a.xls", TManifestRole::mrRequest},
                                                                         {"b.xls", TManifestRole::mrRequest},
                                                                         {"FileList.xml", TManifestRole::mrManifest}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TPackageEntryReport& entry = check.Entries[i];
        EXPECT_EQ(entry.Name, expected[i].first);
        EXPECT_EQ(entry.Role, expected[i].second) << entry.Name;
        EXPECT_TRUE(entry.Good) << entry.Name;
        // Index 3 is the manifest, which has no source in in/, so size and digest are compared for
        // the first three entries.
        if (i < 3) {
            const std::string source = dir / ("in/" + entry.Name);
            EXPECT_EQ(entry.Sha256, Upper(Sha256Sum(source))) << entry.Name;
            EXPECT_EQ(entry.Size, std::filesystem::file_size(source)) << entry.Name;
        }
    }
    EXPECT_LT(check.Entries[1].PackedSize, check.Entries[1].Size) << "the request file deflates";
}

class PackageCheckDamage : public ::testing::TestWithParam<TPackageDamage> {};

TEST_P(PackageCheckDamage, ReportsEachFindingWithItsEntry)
{
    TTestDir dir;
    const std::string path = BuildTestPackage(dir, &GetParam());
    const TPackageCheck check = CheckPackage(path);
    // Readable and Good() answer different questions: a damaged package can still be read, and its
    // faults are reported as findings.
    EXPECT_TRUE(check.Readable);
    EXPECT_FALSE(check.Good());
    const auto& expected = GetParam().Findings;
    // Equal sizes make an unexpected extra finding fail the test. Findings are then compared by
    // position, so their order counts too. The entry name must match exactly, while the text need
    // only contain the expected part.
    ASSERT_EQ(check.Findings.size(), expected.size()) << Findings(check);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(check.Findings[i].EntryName, expected[i].EntryName) << Findings(check);
        EXPECT_NE(check.Findings[i].Text.find(expected[i].Text), std::string::npos)
            << check.Findings[i].Text << "\nshould contain\n" << expected[i].Text;
        // Any table row with the finding's name must be marked bad, including several rows of the
        // same name. A finding whose name is not in the table matches no row and is passed over
        // here.
        for (const TPackageEntryReport& entry : check.Entries) {
            if (entry.Name == expected[i].EntryName) {
                EXPECT_FALSE(entry.Good) << entry.Name;
            }
        }
    }
    EXPECT_TRUE(check.Verdict().starts_with("Пакет не годится: ")) << check.Verdict();
}

INSTANTIATE_TEST_SUITE_P(Damages, PackageCheckDamage, ::testing::ValuesIn(PackageDamages()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The check holds a package to its rules, not to our writer's layout: the same files packed by
// Info-ZIP and by Python's zipfile pass too.
TEST(PackageCheck, AcceptsTheSamePackageMadeByOtherTools)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    // The returned path is not needed. The call is made for what it leaves behind: the source
    // files in in/ and the manifest in the folder work-p.zip.
    BuildTestPackage(dir, nullptr);
    const std::string manifest = dir / "work-p.zip/FileList.xml";
    std::filesystem::copy_file(manifest, dir / "in/FileList.xml");
    // Both tools run inside in/, so they store bare names as the manifest lists them. The archives
    // go one level up.
    const std::string in = ShellQuote(dir / "in");
    ASSERT_EQ(RunCommand("cd " + in + " && zip -q ../zip.zip scan.pdf a.xls b.xls FileList.xml"), 0);
    // The Python code stands in double quotes for the shell, so its own strings use single quotes.
    // ZIP_DEFLATED is given because zipfile stores without compression by default.
    ASSERT_EQ(RunCommand("cd " + in + " && python3 -c \"import zipfile\nwith zipfile.ZipFile('../python.zip', 'w', "
                         "zipfile.ZIP_DEFLATED) as z:\n    for n in ('scan.pdf', 'a.xls', 'b.xls', 'FileList.xml'): "
                         "z.write(n)\""),
              0);
    for (const char* name : {"zip.zip", "python.zip"}) {
        const TPackageCheck check = CheckPackage(dir / name);
        EXPECT_TRUE(check.Good()) << name << Findings(check);
        EXPECT_EQ(check.Entries.size(), 4u) << name;
    }
}

TEST(PackageCheck, AFileThatCannotBeReadIsNoFinding)
{
    TTestDir dir;
    // A file that cannot be opened is reported through the result, not by an exception: Readable
    // is false and the verdict carries the reason.
    const TPackageCheck missing = CheckPackage(dir / "none.zip");
    EXPECT_FALSE(missing.Readable);
    EXPECT_EQ(missing.Verdict(), "Пакет не прочитан: Cannot open file \"" + dir / "none.zip" +
                                     "\". " + test::FileNotFoundText());
    const TPackageCheck folder = CheckPackage(dir.Path());
    EXPECT_FALSE(folder.Readable);
    EXPECT_EQ(folder.Verdict(), "Пакет не прочитан: \"" + dir.Path() + "\" — папка, а не файл");
    // An empty findings list alone does not mean a good package; Readable has to be looked at
    // first.
    EXPECT_TRUE(folder.Findings.empty());
}

TEST(PackageCheck, ReportsProgressAndCanBeCancelled)
{
    TTestDir dir;
    const std::string path = BuildTestPackage(dir, nullptr);
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    std::vector<std::string> names;
    const TPackageCheck check = CheckPackage(path, [&](std::uint64_t done, std::uint64_t all, const std::string& name) {
        // The count may stay the same between two calls but must not go back.
        EXPECT_GE(done, last);
        last = done;
        total = all;
        // A name is recorded when it changes, so repeated calls for one entry count once.
        // Returning to an earlier entry would add its name again and fail the comparison below.
        if (names.empty() || names.back() != name)
            names.push_back(name);
    });
    EXPECT_TRUE(check.Good());
    // The last call must report the full amount. Without any call both would be 0 and equal, a
    // case that the check of the names rules out.
    EXPECT_EQ(last, total);
    EXPECT_EQ(names, (std::vector<std::string>{"scan.pdf", "a.xls", "b.xls", "FileList.xml"}));

    // A caller cancels by throwing from the callback. The exception must pass through CheckPackage
    // unchanged and not be turned into a finding.
    EXPECT_THROW(CheckPackage(path, [](std::uint64_t, std::uint64_t, const std::string&) { throw EAbort(); }), EAbort);
}

} // namespace
} // namespace zpack::test
