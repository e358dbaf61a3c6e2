// Faults while the package is saved, reached through the system call seam (so they work as
// any user): the destination folder removed while the package is written into it, and a
// destination whose file system refuses new files. And the save stopped by the operator at
// each of its steps.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zpack::test {
namespace {

// Runs the headless build with its real system calls until the save dialog is answered; the OnAsk
// callback then installs the replacement calls, so a fault or a stop can strike only the save. The
// replacements are free functions, so they reach the running test through globals, which a test
// sets before RunBuild. Each test drops the override before it looks at the files, then compares
// the recorded window calls and what is left on disk with its table row. SaveFaultTest makes the
// save fail, SaveStopTest requests a cancel from inside a chosen system call.
enum class TSaveFault { sfFolderRemovedDuringTheCopy, sfReadOnly };

struct TSaveCase {
    const char* Name;
    TDocRow Doc;
    TSaveFault Fault;
    // When set, dest already holds a file before the build, and that file must survive the failed
    // save.
    bool OlderPackage;
};

// GoogleTest prints a failing case's parameter through this operator, so it shows the name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const TSaveCase& c)
{
    return out << c.Name;
}

const TSaveCase kSaveCases[] = {
    {"FolderRemovedDuringTheCopy",
     {"the destination folder is removed while the package is being written into it",
      "Cannot create file \"{dest}\". No such file or directory", TRemains::rmNothing},
     TSaveFault::sfFolderRemovedDuringTheCopy,
     false},
    {"ReadOnlyThroughTheSeam",
     {"the destination refuses new files (EROFS from the seam, as any user)",
      "Cannot create file \"{dest}\". Read-only file system", TRemains::rmOldKept},
     TSaveFault::sfReadOnly,
     true},
};

// The rows are registered as a side effect of initialising this constant, without a test having to
// run. It stands below the table because initialisers in one file run from top to bottom.
const bool kRows = RegisterDocRows(15, "The save (headless command, faults from the system call seam)", kSaveCases);

// Ends in a slash, so a prefix match takes in what lies under sub/ but not a sibling such as sub2.
// Must be set before the hooks are installed: an empty prefix would match every path.
std::string gFolder; // the destination folder
// Keeps the removal to one time, and afterwards proves to the test that the fault really struck.
bool gRemoved = false;

// Asks procfs which path a descriptor stands for. readlink writes no terminator, so the string is
// built from the returned length; a failed call gives an empty string, which matches no folder.
std::string PathOf(int fd)
{
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

void RemoveTheFolderOnce(int fd)
{
    // rfind from position 0 is a prefix test. The whole path cannot be compared, since the file
    // being written need not be called p.zip yet: for an unnamed file, Linux shows the folder
    // followed by an inode number and "(deleted)".
    if (!gRemoved && PathOf(fd).rfind(gFolder, 0) == 0) {
        gRemoved = true;
        std::filesystem::remove_all(gFolder); // the open file lives on, unnamed
    }
}

// The folder goes first and the real write follows. The write still succeeds, because an open file
// outlives its name, so the expected "No such file or directory" has to come from a later step
// that uses the path.
ssize_t WriteRemovingTheFolder(int fd, const void* buffer, size_t count)
{
    RemoveTheFolderOnce(fd);
    return RealSysCalls().write(fd, buffer, count);
}

// The save copies in the kernel where it can.
ssize_t CopyRemovingTheFolder(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    // Looks at the output descriptor, as the input is the finished archive being read.
    RemoveTheFolderOnce(out);
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, count, flags);
}

int OpenReadOnlyFolder(const char* path, int flags, mode_t mode)
{
    // O_TMPFILE contains the O_DIRECTORY bit on Linux, so all its bits are compared. Testing for a
    // non-zero result would also take a plain open of a directory for a creating one.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // Only creating opens are refused; reading what is already in the folder goes on to the real
    // call.
    if (creates && std::string(path).rfind(gFolder, 0) == 0) {
        errno = EROFS;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

class SaveFaultTest : public BuildCommandFixture, public ::testing::WithParamInterface<TSaveCase> { };

TEST_P(SaveFaultTest, EndsWithTheMessageAndNoPartialPackage)
{
    const TSaveCase& c = GetParam();
    // The package is copied, not renamed into place.
    BuildOnAnotherFileSystem();
    gFolder = out_ + "sub/";
    gRemoved = false;
    std::filesystem::create_directories(gFolder);
    const std::string dest = gFolder + "p.zip";
    if (c.OlderPackage)
        WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    // Optional, because the override has to begin inside the callback and end before the checks,
    // neither of which fits the scope of a plain local.
    std::optional<TSysCallsOverride> seam;
    ui_.OnAsk = [&] {
        seam.emplace();
        if (c.Fault == TSaveFault::sfReadOnly)
            SysCalls().open = OpenReadOnlyFolder;
        else {
            // Both ways of copying are hooked, since the save may use either, or turn to write
            // when the kernel copy is refused. gRemoved keeps the second hook from removing
            // anything again.
            SysCalls().write = WriteRemovingTheFolder;
            SysCalls().copy_file_range = CopyRemovingTheFolder;
        }
        return dest;
    };

    EXPECT_FALSE(RunBuild(Selections()));
    seam.reset();

    EXPECT_EQ(ui_.Calls, CallsOfASave(dest, Expand(c.Doc.Message, {{"dest", dest}})));
    // The removal took sub/ and its contents, so out_ must be empty: the save neither recreated
    // the folder nor left a file beside it. The temporary folder must be empty too.
    if (c.Fault == TSaveFault::sfFolderRemovedDuringTheCopy) {
        EXPECT_TRUE(gRemoved);
        EXPECT_FALSE(std::filesystem::exists(gFolder));
        EXPECT_EQ(ListFolder(out_), std::vector<std::string>{});
        EXPECT_EQ(ListFolder(temp_), std::vector<std::string>{});
    } else {
        ExpectRemains(c.Doc.Remains, dest, out_, before, temp_);
    }
    ExpectCleanEnd(false);
}

// The name becomes part of the test's name, so GoogleTest needs it unique within the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SaveFaultTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The step of the save during which the operator's Да to "Прервать формирование пакета?"
// arrives (RequestCancel, as the window calls it), caught through the seam on the save's thread.
enum class TStopAt { saCopy, saFlush, saCommit };

struct TStopCase {
    const char* Name;
    TDocRow Doc;
    TStopAt At;
    // False makes opens with O_TMPFILE fail, so the save has to go through a named temporary file.
    bool UnnamedFiles;
};

std::ostream& operator<<(std::ostream& out, const TStopCase& c)
{
    return out << c.Name;
}

const TStopCase kStopCases[] = {
    {"WhileCopied",
     {"the operator stops the command (Escape or closing the window, then Да) while the package is being copied to "
      "the chosen path",
      "", TRemains::rmOldKept},
     TStopAt::saCopy,
     true},
    {"WhileCopiedWithoutUnnamedFiles",
     {"the same, where the file system has no unnamed files: the hidden temporary file is removed", "",
      TRemains::rmOldKept},
     TStopAt::saCopy,
     false},
    {"WhileFlushed",
     {"the operator stops it once the copy is complete, while it is being flushed to the disk", "",
      TRemains::rmOldKept},
     TStopAt::saFlush,
     true},
    {"WhileCommitted",
     {"the operator stops it while the flushed copy is being renamed over the chosen path: too late, the package "
      "is saved and shown in the file browser",
      "", TRemains::rmSaved},
     TStopAt::saCommit,
     true},
};

const bool kStopRows = RegisterDocRows(16, "The save stopped by the operator (headless command)", kStopCases);

// Points at the fixture's command, so it is valid only while the test that set it runs.
TBuildCommand* gCommand = nullptr;
// Stays -1 until a flush is seen, a value no real file size can equal.
std::int64_t gSizeAtFlush = -1;

// Requests the cancel, then makes the real call and returns its result. The save sees no failing
// system call, so the cancel alone can end it.
ssize_t CopyThenStop(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    gCommand->RequestCancel();
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, count, flags);
}

int FlushThenStop(int fd)
{
    struct stat st {};
    // Only the first flush that can be measured counts; a later fsync, on whatever descriptor,
    // leaves the size as it is.
    if (gSizeAtFlush < 0 && ::fstat(fd, &st) == 0)
        gSizeAtFlush = st.st_size;
    gCommand->RequestCancel();
    return RealSysCalls().fsync(fd);
}

// The cancel is already requested when the real rename runs, yet the rename goes through, and the
// save must then count as done.
int RenameThenStop(const char* oldPath, const char* newPath)
{
    gCommand->RequestCancel();
    return RealSysCalls().rename(oldPath, newPath);
}

int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        // The error Linux gives for O_TMPFILE on a file system that does not support it.
        errno = EOPNOTSUPP;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

class SaveStopTest : public BuildCommandFixture, public ::testing::WithParamInterface<TStopCase> { };

TEST_P(SaveStopTest, LeavesTheChosenPathAsItWasUntilTheCommit)
{
    const TStopCase& c = GetParam();
    // The package is copied, not renamed into place.
    BuildOnAnotherFileSystem();
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    gCommand = &command_;
    gSizeAtFlush = -1;
    std::int64_t archiveSize = 0;
    std::optional<TSysCallsOverride> seam;
    ui_.OnAsk = [&] {
        // Measured here because the archive is complete once the dialog is shown, and may be gone
        // from the temporary folder after the save.
        archiveSize = static_cast<std::int64_t>(std::filesystem::file_size(ArchivePath()));
        seam.emplace();
        if (!c.UnnamedFiles)
            SysCalls().open = OpenWithoutUnnamedFiles;
        switch (c.At) {
        case TStopAt::saCopy:
            SysCalls().copy_file_range = CopyThenStop;
            break;
        case TStopAt::saFlush:
            SysCalls().fsync = FlushThenStop;
            break;
        case TStopAt::saCommit:
            SysCalls().rename = RenameThenStop;
            break;
        }
        return dest;
    };

    const bool saved = RunBuild(Selections());
    seam.reset();

    // Shows that the hook was reached: a save that never made the chosen call would otherwise look
    // like an ordinary success. It holds for the late stop as well, where the request is recorded
    // but changes nothing.
    EXPECT_TRUE(command_.CancelRequested());
    if (c.Doc.Remains == TRemains::rmSaved) {
        EXPECT_TRUE(saved);
        EXPECT_EQ(ui_.Calls, CallsOfASave(dest));
        EXPECT_EQ(command_.SavedPath(), dest);
    } else {
        // Silent, as any command the operator stopped: no error, nothing in the file browser.
        EXPECT_FALSE(saved);
        std::vector<std::string> calls = CallsUpToTheSaveDialog();
        for (const std::string& call : CallsOfTheCopy())
            calls.push_back(call);
        EXPECT_EQ(ui_.Calls, calls);
        EXPECT_EQ(command_.SavedPath(), "");
    }
    // Fails both when the flush came before the last byte was copied and when there was no flush,
    // as -1 never equals the archive's size.
    if (c.At == TStopAt::saFlush) {
        EXPECT_EQ(gSizeAtFlush, archiveSize) << "the copy was not complete when it was flushed";
    }
    ExpectRemains(c.Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
