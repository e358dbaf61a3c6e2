/*
 * Builds the source files for a test package, turns check findings into text, and holds what
 * external unpackers do with a package against the check's verdict. ExpectReadersKeepTheContract
 * ties the parts together: its record opens with the verdict and FindingsText, gains a line per
 * reader run, and goes through KeepPackage at the end. KeepPackage asks GoogleTest for the running
 * test's name, so it has to be called while a test runs.
 */
#include "ReaderRuns.h"

#include "support/CraftedZip.h"
#include "support/ReaderContract.h"
#include "support/ZipSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zpack::test {

void WriteSourceFiles(const TTestDir& dir)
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

std::string FindingsText(const TPackageCheck& check)
{
    std::string text;
    for (const TPackageFinding& finding : check.Findings)
        text += "\n  " + finding.Message();
    return text;
}

void KeepPackage(const std::string& path, const std::string& text)
{
    const char* folder = std::getenv("ZPACK_HOSTILE_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Without a "/" in the name, rfind gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    const std::string kept = std::string(folder) + "/" + name.substr(name.rfind('/') + 1);
    std::filesystem::copy_file(path, kept + ".zip", std::filesystem::copy_options::overwrite_existing);
    if (!text.empty())
        WriteFile(kept + ".readers.txt", text);
}

void ExpectReadersKeepTheContract(const std::string& path, const std::string& folder, const TPackageCheck& check)
{
    // A Windows test program has none of the readers: there its test checks the verdict alone.
    if (!LinuxToolsAvailable())
        return;
    ASSERT_TRUE(EveryReaderPresent()) << "unzip, 7z, bsdtar and python3 are needed (scripts/install-deps)";
    std::string record = "check: " + check.Verdict() + FindingsText(check) + "\n";
    for (const TReaderRun& run : UnpackWithEveryReader(path, folder)) {
        record += Describe(run) + "\n";
        const std::string breach = ContractBreach(check, run);
        // EXPECT rather than ASSERT: after a breach the loop goes on, and the record is still
        // printed and kept.
        EXPECT_EQ(breach, "") << Describe(run) << "\n" << run.Output;
    }
    std::cout << record;
    KeepPackage(path, record);
}

} // namespace zpack::test
