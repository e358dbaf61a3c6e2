// The build command end to end, headless: the good build, the save dialog's answers, the
// wait on the worker, the progress reports.
#include "BuildCommandFixture.h"

#include "package/PackageNames.h"
#include "platform/FileTime.h"

#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace zpack::test {
namespace {

// Adds the check of a saved package against the fixture's own input files. The default typeZ suits
// Selections(), whose tab index is -1; a test that picks another tab passes the value it expects.
class BuildCommandTest : public BuildCommandFixture {
protected:
    // Checks a saved package with independent readers against the files it was built from.
    void ExpectPackage(const std::string& path, const char* typeZ = "Z")
    {
        EXPECT_TRUE(UnzipAccepts(path)) << path;
        const TPackageReport report = ReadPackage(path);
        // ASSERT leaves this helper, not the calling test. It stops here because the at() lookups
        // below would throw on a report that was never filled.
        ASSERT_EQ(report.Error, "");
        EXPECT_TRUE(report.CrcOk);
        EXPECT_EQ(report.Names, (std::vector<std::string>{"scan.pdf", "a.xls", "b.xls", "FileList.xml"}));
        EXPECT_EQ(report.Sha256.at("scan.pdf"), Sha256Sum(scan_));
        EXPECT_EQ(report.Sha256.at("a.xls"), Sha256Sum(requestA_));
        EXPECT_EQ(report.Sha256.at("b.xls"), Sha256Sum(requestB_));
        EXPECT_EQ(report.RootTag, "{http://tempuri.org/XMLSchema.xsd}FileList");
        // The manifest holds the digest in upper case, while Sha256Sum gives lower case as the
        // report does.
        EXPECT_EQ(report.Root.at("SHA256Hash"), Upper(Sha256Sum(scan_)));
        EXPECT_EQ(report.Root.at("TypeZ"), typeZ);
        EXPECT_EQ(report.Root.at("Contract"), "scan.pdf");
        EXPECT_EQ(report.ManifestFiles, (std::vector<std::string>{"a.xls", "b.xls"}));
    }
};

TEST_F(BuildCommandTest, AGoodBuildSavesAPackageThatIndependentReadersAccept)
{
    const std::string dest = out_ + "package.zip";
    // Fixes the mask so that the mode expected below does not depend on the environment: 0666
    // without 022 is 0644.
    const mode_t oldMask = ::umask(022);
    // The busy bar is shown twice: for the archive build, then for the copy.
    std::vector<bool> busyAtTheBar;
    std::vector<bool> runningAtTheBar;
    std::vector<bool> savedAtTheBar;
    // Starts as true so that the check below fails if the dialog never opens.
    bool busyInSaveDialog = true;
    std::vector<std::string> temporaryFiles;
    // Taken before and after the run, these two times bound the seconds in the archive's name.
    std::int64_t before = LocalUnixSeconds();
    ui_.OnBusyShown = [&] {
        busyAtTheBar.push_back(command_.Busy());
        runningAtTheBar.push_back(command_.Running());
        savedAtTheBar.push_back(std::filesystem::exists(dest));
    };
    // When the bar goes: the temporary archive is kept for the save, then gone with the copy,
    // which frees it off the calling thread.
    std::vector<bool> archiveAfterTheBar;
    ui_.OnCall = [&](const std::string& call) {
        if (call == "SetBusyIndicator(false)")
            archiveAfterTheBar.push_back(!ArchivePath().empty());
    };
    ui_.OnAsk = [&] {
        busyInSaveDialog = command_.Busy();
        temporaryFiles = BuildFolderNames();
        return dest;
    };

    EXPECT_TRUE(RunBuild(Selections()));
    const std::int64_t after = LocalUnixSeconds();

    EXPECT_EQ(ui_.Calls, CallsOfASave(dest));
    // The busy flag is the archive build's alone.
    EXPECT_EQ(busyAtTheBar, (std::vector<bool>{true, false}));
    EXPECT_EQ(runningAtTheBar, (std::vector<bool>{true, true}));
    // The destination does not exist yet at the start of either phase, so neither the archive
    // build nor the dialog has created it.
    EXPECT_EQ(savedAtTheBar, (std::vector<bool>{false, false}));
    EXPECT_EQ(archiveAfterTheBar, (std::vector<bool>{true, false}));
    EXPECT_FALSE(busyInSaveDialog);
    // Both temporary files existed in the private folder while the dialog was open.
    ASSERT_EQ(temporaryFiles.size(), 2u);
    // ListFolder sorts, so "FileList.xml" comes before "Z_...".
    EXPECT_EQ(temporaryFiles[0], "FileList.xml");
    // substr(2) drops "Z_" and stoll stops at the first character that is not a digit:
    // "Z_1700000000.zip" gives 1700000000. Building the name again from that number shows that
    // nothing else is in it.
    const std::int64_t seconds = std::stoll(temporaryFiles[1].substr(2));
    EXPECT_EQ(temporaryFiles[1], "Z_" + std::to_string(seconds) + ".zip");
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    EXPECT_EQ(command_.SavedPath(), dest);
    EXPECT_EQ(command_.ArchiveErrorText(), "");
    ExpectPackage(dest);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(oldMask);
    // The package is alone in the folder, so the save left no temporary file beside it.
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"package.zip"});
    ExpectCleanEnd(true);
}

// The private folder and the chosen one share a file system here: the archive that was
// checked is the file that ends at the chosen path, renamed, never read again or copied.
TEST_F(BuildCommandTest, OnOneFileSystemTheCheckedArchiveIsRenamedIntoPlace)
{
    const std::string dest = out_ + "package.zip";
    struct stat archive {};
    ui_.OnAsk = [&] {
        // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not
        // compile in a lambda that returns a string.
        EXPECT_EQ(::stat(ArchivePath().c_str(), &archive), 0);
        return dest;
    };
    ASSERT_TRUE(RunBuild(Selections()));
    struct stat saved {};
    ASSERT_EQ(::stat(dest.c_str(), &saved), 0);
    // An inode number is unique only within one file system, so the device has to match too before
    // the two can be called the same file.
    EXPECT_EQ(saved.st_ino, archive.st_ino);
    EXPECT_EQ(saved.st_dev, archive.st_dev);
    ExpectPackage(dest);
    ExpectCleanEnd(true);
}

TEST_F(BuildCommandTest, OnAnotherFileSystemThePackageIsCopied)
{
    // Must come before the run, which takes its private folder from TMPDIR. It also makes
    // ExpectCleanEnd check that the folder on the other file system is empty.
    BuildOnAnotherFileSystem();
    const std::string dest = out_ + "package.zip";
    ui_.Answer = dest;
    ASSERT_TRUE(RunBuild(Selections()));
    EXPECT_EQ(ui_.Calls, CallsOfASave(dest));
    ExpectPackage(dest);
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"package.zip"});
    ExpectCleanEnd(true);
}

// A known destination (zpack-cli's): no save dialog, the package built beside it and put in
// place once it has passed the check; nothing in the private folder but the manifest.
TEST_F(BuildCommandTest, AKnownDestinationIsWrittenInItsOwnFolder)
{
    TBuildSelections selections = Selections();
    // Given without an extension; the checks below expect ".zip" to be added, as for a name chosen
    // in the dialog.
    selections.OutputPath = out_ + "пакет";
    std::vector<std::string> besideAtTheEnd;
    ui_.OnCall = [&](const std::string& call) {
        // Lists the folder at the moment the bar goes: the package must already have its final
        // name, with no working file left beside it.
        if (call == "SetBusyIndicator(false)")
            besideAtTheEnd = ListFolder(out_);
    };
    ASSERT_TRUE(RunBuild(selections));
    // One round of disabling and enabling, not two: without a dialog there is no separate save
    // phase after the build.
    EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                   "SetBusyIndicator(false)", "EnableCommands",
                                                   "RevealFile(" + out_ + "пакет.zip)"}));
    EXPECT_EQ(besideAtTheEnd, std::vector<std::string>{"пакет.zip"});
    EXPECT_EQ(command_.SavedPath(), out_ + "пакет.zip");
    ExpectPackage(out_ + "пакет.zip");
    ExpectCleanEnd(true);
}

TEST_F(BuildCommandTest, TheSaveDialogProposesTheDefaultNameAndNoOverwritePrompt)
{
    ui_.Answer = out_ + "p.zip";
    // The proposed name carries the time to the second, so the clock may tick during the run. The
    // name is taken on both sides and either one is accepted.
    const std::string before = DefaultPackageName();
    ASSERT_TRUE(RunBuild(Selections()));
    const std::string after = DefaultPackageName();

    ASSERT_TRUE(ui_.Settings.has_value());
    const std::string proposed = ui_.Settings->ProposedName;
    EXPECT_TRUE(proposed == before || proposed == after) << proposed;
    // Accepts names such as "Заявка_03.01.2014 09#05#07.zip".
    EXPECT_TRUE(std::regex_match(proposed, std::regex("Заявка_\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d#\\d\\d#\\d\\d\\.zip")));
    EXPECT_EQ(ui_.Settings->Filter, "ZIP files (*.zip)");
    EXPECT_EQ(ui_.Settings->DefaultSuffix, "zip");
    EXPECT_FALSE(ui_.Settings->ConfirmOverwrite);
}

TEST_F(BuildCommandTest, TheTabChoosesTheRequestKind)
{
    ui_.Answer = out_ + "p.zip";
    TBuildSelections selections = Selections();
    // Tab 0 gives the TypeZ value "ZTime", where the -1 of Selections() gives "Z".
    selections.TabIndex = 0;
    ASSERT_TRUE(RunBuild(selections));
    ExpectPackage(out_ + "p.zip", "ZTime");
}

TEST_F(BuildCommandTest, ACancelledSaveDialogDeletesEverythingAndSaysNothing)
{
    std::vector<std::string> seenInDialog;
    ui_.OnAsk = [&] {
        seenInDialog = BuildFolderNames();
        // The empty path is the cancel. It is spelled as a std::string because the hook must
        // return one.
        return std::string();
    };
    EXPECT_FALSE(RunBuild(Selections()));
    EXPECT_EQ(seenInDialog.size(), 2u) << "the archive was built before the dialog";
    // The list ends with AskSavePath: no second busy phase, no message and no reveal follow a
    // cancel.
    EXPECT_EQ(ui_.Calls, CallsUpToTheSaveDialog());
    EXPECT_EQ(command_.SavedPath(), "");
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{});
    ExpectCleanEnd(false);
}

TEST_F(BuildCommandTest, AnExistingFileIsReplacedWithoutAQuestion)
{
    const std::string dest = out_ + "package.zip";
    // Bytes that are no ZIP archive, so ExpectPackage would fail if the old content stayed in
    // place.
    WriteFile(dest, "an older package");
    ui_.Answer = dest;
    ASSERT_TRUE(RunBuild(Selections()));
    ExpectPackage(dest);
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"package.zip"});
    ExpectCleanEnd(true);
}

// A name as typed in the dialog and the file name expected in the output folder.
struct TChosenNameCase {
    const char* Chosen;
    const char* Saved;
};

// Lets GoogleTest print a failing case as its two names instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TChosenNameCase& c)
{
    return out << c.Chosen << " -> " << c.Saved;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class ChosenNameTest : public BuildCommandTest, public ::testing::WithParamInterface<TChosenNameCase> {};

// Whatever follows the last dot counts as an extension, so "package.v2" stays as it is while
// "пакет" becomes "пакет.zip". A '#' or a space in the name changes nothing.
TEST_P(ChosenNameTest, GetsZipOnlyWithoutAnExtension)
{
    ui_.Answer = out_ + GetParam().Chosen;
    const std::string saved = out_ + GetParam().Saved;
    ASSERT_TRUE(RunBuild(Selections()));
    EXPECT_EQ(command_.SavedPath(), saved);
    // The reveal is the last call, so no error was shown after the save.
    EXPECT_EQ(ui_.Calls.back(), "RevealFile(" + saved + ")");
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{GetParam().Saved});
    ExpectPackage(saved);
}

INSTANTIATE_TEST_SUITE_P(Names, ChosenNameTest,
                         ::testing::Values(TChosenNameCase{"пакет", "пакет.zip"},
                                           TChosenNameCase{"my #1 package", "my #1 package.zip"},
                                           TChosenNameCase{"package.v2", "package.v2"},
                                           TChosenNameCase{"Заявка_03.01.2014 09#05#07.zip",
                                                           "Заявка_03.01.2014 09#05#07.zip"}));

TEST_F(BuildCommandTest, ProgressIsReportedFromTheWorkerThread)
{
    ui_.Progress = true;
    ui_.Answer = out_ + "p.zip";
    ASSERT_TRUE(RunBuild(Selections()));

    const auto calls = ui_.ProgressCalls();
    ASSERT_FALSE(calls.empty());
    std::vector<std::string> names;
    for (const auto& call : calls) {
        EXPECT_FALSE(call.OnMainThread) << call.Name;
        EXPECT_GE(call.ItemPercent, 0);
        EXPECT_LE(call.ItemPercent, 100);
        EXPECT_GE(call.TotalPercent, 0);
        EXPECT_LE(call.TotalPercent, 100);
        // Joins neighbouring reports of one entry: scan, scan, a becomes scan, a. An entry
        // reported again after another one would appear twice and fail the comparison below.
        if (names.empty() || names.back() != call.Name)
            names.push_back(call.Name);
    }
    // Every entry, in archive order, under its archive name.
    EXPECT_EQ(names, (std::vector<std::string>{"scan.pdf", "a.xls", "b.xls", "FileList.xml"}));
}

TEST_F(BuildCommandTest, NoProgressIsReportedUnlessWanted)
{
    // Progress keeps its default, false, so WantsProgress() declines the reports.
    ui_.Answer = out_ + "p.zip";
    ASSERT_TRUE(RunBuild(Selections()));
    EXPECT_TRUE(ui_.ProgressCalls().empty());
}

TEST_F(BuildCommandTest, ACommandAfterAFailedOneStartsClean)
{
    // The first fails in the archive build (its archive is cut short before the check); the
    // second succeeds.
    command_.OnArchiveBuilt = [](const std::string& archive) {
        // Half the file is gone, and with it the end of the archive, so the check that follows the
        // build must reject it.
        std::filesystem::resize_file(archive, std::filesystem::file_size(archive) / 2);
    };
    EXPECT_FALSE(RunBuild(Selections()));
    // The unset Answer would make the run return false as well, as a cancel. This text shows that
    // the archive build is what failed.
    EXPECT_EQ(command_.ArchiveErrorText(), "Ошибка архивирования!");

    // Without this the second archive would be cut short too.
    command_.OnArchiveBuilt = nullptr;
    ui_.Answer = out_ + "p.zip";
    // Stays false, and fails the test, if the bar never appears in the second run.
    bool errorClearedWhileBuilding = false;
    ui_.OnBusyShown = [&] { errorClearedWhileBuilding = command_.ArchiveErrorText().empty(); };
    EXPECT_TRUE(RunBuild(Selections()));
    EXPECT_TRUE(errorClearedWhileBuilding);
    EXPECT_EQ(command_.ArchiveErrorText(), "");
    ExpectPackage(out_ + "p.zip");
    // Both ends are in finished_, so ExpectCleanEnd, which expects a single one, is not used here.
    EXPECT_EQ(finished_, (std::vector<bool>{false, true}));
}

TEST_F(BuildCommandTest, LowerBusyFlagDuringTheBuildDoesNotEndTheWait)
{
    // The window lowers the flag when the tab changes; the wait still lasts until the worker ends.
    ui_.Answer = out_ + "p.zip";
    // Runs at the start of each wait, while the worker may still be writing. A wait that ended
    // with the flag would leave no complete package to save.
    ui_.WhileWaiting = [&] { command_.LowerBusyFlag(); };
    ASSERT_TRUE(RunBuild(Selections()));
    ExpectPackage(out_ + "p.zip");
}

// A final slash is treated like a letter: "a path/" becomes "a path/.". Text ending in '!', '.' or
// ')' stays as it is, Cyrillic letters count like Latin ones, and an empty text gets no full stop.
TEST(ErrorBoxTextTest, AppendsAFullStopAfterALetterOnly)
{
    EXPECT_EQ(ErrorBoxText("Stream write error"), "Stream write error.");
    EXPECT_EQ(ErrorBoxText("Нет файлов заявок!"), "Нет файлов заявок!");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("code (5)"), "code (5)");
    EXPECT_EQ(ErrorBoxText("a path/"), "a path/.");
    EXPECT_EQ(ErrorBoxText("ошибка"), "ошибка.");
    EXPECT_EQ(ErrorBoxText(""), "");
}

} // namespace
} // namespace zpack::test
