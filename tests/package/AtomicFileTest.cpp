// The atomic save of the package: a complete file or none, an old file untouched on failure.
#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/SysCalls.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zpack {
namespace {

using test::ReadFile;
using test::TTestDir;
using test::WriteFile;

// Sorted because directory iteration has no defined order. Subfolders are listed too, but not
// entered, so comparing with the full list also exposes a leftover temporary file.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(TStream& stream, const std::string& text)
{
    stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

// Sets a umask for one test and puts the old one back.
class TUmask {
public:
    // umask() returns the previous mask while setting the new one, so one call does both. The mask
    // belongs to the whole process, hence the restore in the destructor.
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

class AtomicFileTest : public ::testing::Test {
protected:
    TTestDir dir_;
    // Initialized from dir_, so it must stay declared after it.
    std::string target_ = dir_ / "package.zip";
};

TEST_F(AtomicFileTest, CommitPutsTheWholeFileInPlaceWithTheModeOfANewFile)
{
    const TUmask mask(027);
    {
        TAtomicFile file(target_);
        WriteText(file, "first part, ");
        WriteText(file, "second part");
        // Nothing at the target until the commit, only the temporary file beside it.
        EXPECT_FALSE(std::filesystem::exists(target_));
        // Being in the target's own folder keeps the temporary file on the same file system, which
        // a rename into place requires.
        EXPECT_EQ(ExtractFilePath(file.TempFileName()), dir_.Path());
        file.Commit();
        EXPECT_TRUE(file.TempFileName().empty());
    }
    EXPECT_EQ(ReadFile(target_), "first part, second part");
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // 07777 drops the file type bits from st_mode. A new file's 0666 under the mask 027 gives
    // 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AtomicFileTest, AnExistingFileIsReplacedOnlyByTheCommit)
{
    WriteFile(target_, "old package");
    // 0600 differs from the 0644 that the mask 022 gives a new file, so a mode carried over from
    // the old file would show.
    ASSERT_EQ(::chmod(target_.c_str(), 0600), 0);
    const TUmask mask(022);
    TAtomicFile file(target_);
    WriteText(file, "new package");
    EXPECT_EQ(ReadFile(target_), "old package");
    file.Commit();
    EXPECT_EQ(ReadFile(target_), "new package");
    // The replaced file's mode is not carried over: the package is a new file.
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(AtomicFileTest, AFileNotCommittedLeavesNothingAndTheOldFileUntouched)
{
    WriteFile(target_, "old package");
    {
        // The inner scope ends without a commit, so the destructor has run by the time the folder
        // is checked.
        TAtomicFile file(target_);
        WriteText(file, "half of a new pack");
    }
    EXPECT_EQ(ReadFile(target_), "old package");
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
}

TEST_F(AtomicFileTest, AMissingFolderIsACreateErrorNamingTheTarget)
{
    const std::string target = dir_ / "missing/package.zip";
    // The constructor itself must throw, and the message must carry the path the caller gave, not
    // the temporary file's name.
    EXPECT_THROW_MSG(TAtomicFile file(target), EFCreateError,
                     "Cannot create file \"" + target + "\". No such file or directory");
}

TEST_F(AtomicFileTest, AFolderAtTheTargetFailsTheCommitAndKeepsTheFolder)
{
    std::filesystem::create_directory(target_);
    WriteFile(target_ + "/inside", "x");
    // Construction succeeds even though a folder holds the target's name; the conflict surfaces
    // only in Commit.
    TAtomicFile file(target_);
    WriteText(file, "new package");
    EXPECT_THROW_MSG(file.Commit(), EFCreateError, "Cannot create file \"" + target_ + "\". Is a directory");
    EXPECT_EQ(ReadFile(target_ + "/inside"), "x");
    // The file object is still alive here, so the temporary file must be gone as soon as Commit
    // has thrown, without waiting for the destructor.
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
}

TEST_F(AtomicFileTest, AReadOnlyFileAtTheTargetIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file, so the refusal cannot be seen";
    WriteFile(target_, "old package");
    ASSERT_EQ(::chmod(target_.c_str(), 0444), 0);
    // Renaming over a file needs write permission on the folder, not on the file, so the refusal
    // depends on the target's own mode being checked. It is expected from the constructor, before
    // any data is written.
    EXPECT_THROW_MSG(TAtomicFile file(target_), EFCreateError,
                     "Cannot create file \"" + target_ + "\". Permission denied");
    EXPECT_EQ(ReadFile(target_), "old package");
}

// Failures injected through the system call seam, each at one step of the save.
int gFailErrno = 0;

ssize_t FailingWrite(int, const void*, size_t)
{
    errno = gFailErrno;
    return -1;
}

int FailingFsync(int)
{
    errno = gFailErrno;
    return -1;
}

// Closes the descriptor for real so that the test does not leak it, and sets errno afterwards
// because the real call may change it. Going through RealSysCalls() avoids calling this
// replacement again.
int FailingClose(int fd)
{
    RealSysCalls().close(fd);
    errno = gFailErrno;
    return -1;
}

struct TInjectedFailure {
    const char* Name;
    // A plain function pointer, so the lambdas in the table must not capture anything; the error
    // code reaches the replacements through gFailErrno instead.
    void (*Install)(TSysCalls& calls);
    bool DuringWrite; // the failure shows in WriteBuffer rather than in Commit
};

// GoogleTest prints the parameter with this in its messages; without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TInjectedFailure& failure)
{
    return out << failure.Name;
}

const TInjectedFailure kInjectedFailures[] = {
    {"WriteNoSpace", [](TSysCalls& calls) { calls.write = FailingWrite; }, true},
    {"FsyncIoError", [](TSysCalls& calls) { calls.fsync = FailingFsync; }, false},
    {"CloseIoError", [](TSysCalls& calls) { calls.close = FailingClose; }, false},
};

class AtomicFileFailureTest : public AtomicFileTest, public ::testing::WithParamInterface<TInjectedFailure> {};

TEST_P(AtomicFileFailureTest, IsAStreamWriteErrorThatLeavesTheOldFileAlone)
{
    WriteFile(target_, "old package");
    // A full disk for the write, an I/O error for fsync and close; both must end in the same
    // exception and message.
    gFailErrno = GetParam().DuringWrite ? ENOSPC : EIO;
    {
        TAtomicFile file(target_);
        // Declared after the file, so the constructor above runs before any call is replaced, and
        // the override ends before the file's destructor cleans up.
        const TSysCallsOverride restore;
        GetParam().Install(SysCalls());
        if (GetParam().DuringWrite) {
            // The error must come out of the write itself, so data held back until Commit would
            // fail this case.
            EXPECT_THROW_MSG(WriteText(file, "new package"), EWriteError, "Stream write error");
        } else {
            WriteText(file, "new package");
            EXPECT_THROW_MSG(file.Commit(), EWriteError, "Stream write error");
        }
    }
    // Checked after the scope has closed, when both the override and the file object are gone.
    EXPECT_EQ(ReadFile(target_), "old package");
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
}

// The names become part of the test names, so GoogleTest needs each to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Seam, AtomicFileFailureTest, ::testing::ValuesIn(kInjectedFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack
