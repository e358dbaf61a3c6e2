// The atomic save of the package: a complete file or none, an old file untouched on failure.
// Every case runs both ways the file can be written: unnamed until the commit (O_TMPFILE, as
// this file system allows), and as the named hidden file of a file system without unnamed
// files (O_TMPFILE refused through the system call seam).
#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/posix/SysCalls.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zpack {
namespace {

using test::ReadFile;
using test::TTestDir;
using test::WriteFile;

// Sorted, because a directory iterator gives entries in no fixed order. Names beginning with a dot
// are listed too, so a hidden temporary file left behind shows up in the comparisons.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// WriteBuffer is given a 32-bit count, so text has to stay below 2 GiB.
void WriteText(TStream& stream, const std::string& text)
{
    stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

// Sets a umask for one test and puts the old one back.
class TUmask {
public:
    // umask sets the new mask and returns the old one in one call. The mask belongs to the whole
    // process, so the destructor has to put it back even when a failed ASSERT leaves the test
    // early.
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

bool IsUnnamedOpen(int flags)
{
    // O_TMPFILE is made of several bits and includes O_DIRECTORY. Testing for a nonzero result
    // would also catch a plain open of a folder, so the full pattern is compared.
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// What a file system or kernel without unnamed files answers.
int gUnnamedErrno = EOPNOTSUPP;

// Refuses unnamed files and passes other opens on. It has to go through RealSysCalls:
// SysCalls().open points to this very function while it is installed, and would call it without
// end.
int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode)
{
    if (IsUnnamedOpen(flags)) {
        errno = gUnnamedErrno;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

enum class TWay { wyUnnamed, wyNamed };

std::ostream& operator<<(std::ostream& out, TWay way)
{
    return out << (way == TWay::wyUnnamed ? "Unnamed" : "Named");
}

class AtomicFileTest : public ::testing::TestWithParam<TWay> {
protected:
    void SetUp() override
    {
        if (GetParam() == TWay::wyNamed) {
            // The override object is made before the table is changed, the order that the other
            // tests here keep too.
            seam_.emplace();
            SysCalls().open = OpenWithoutUnnamedFiles;
        }
    }

    // Beside the target while the file is written: nothing, or the named hidden file.
    void ExpectTemporaryFileOnly(const TAtomicFile& file, const std::vector<std::string>& others = {})
    {
        // The caller names whatever else lies in the folder. The whole listing is compared, so
        // both a stray file and a missing one fail.
        std::vector<std::string> expected = others;
        if (GetParam() == TWay::wyUnnamed) {
            EXPECT_TRUE(file.Unnamed());
            EXPECT_EQ(file.TempFileName(), "");
        } else {
            EXPECT_FALSE(file.Unnamed());
            EXPECT_EQ(ExtractFilePath(file.TempFileName()), dir_.Path());
            const std::string name = ExtractFileName(file.TempFileName());
            EXPECT_TRUE(std::regex_match(name, std::regex("\\.zpack-[A-Za-z0-9]{8}\\.tmp"))) << name;
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(dir_.Path()), expected);
    }

    // Has to be declared before target_, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    TTestDir dir_;
    std::string target_ = dir_ / "package.zip";
    std::optional<TSysCallsOverride> seam_;
};

TEST_P(AtomicFileTest, CommitPutsTheWholeFileInPlaceWithTheModeOfANewFile)
{
    // A mask of 027 turns the usual 0666 of a new file into 0640, the mode expected at the end. A
    // temporary file left at a private mode such as 0600 would be noticed.
    const TUmask mask(027);
    {
        TAtomicFile file(target_);
        WriteText(file, "first part, ");
        WriteText(file, "second part");
        // Nothing at the target until the commit.
        ExpectTemporaryFileOnly(file);
        file.Commit();
        // After the commit both ways look alike: no temporary name and no unnamed file.
        EXPECT_TRUE(file.TempFileName().empty());
        EXPECT_FALSE(file.Unnamed());
    }
    EXPECT_EQ(ReadFile(target_), "first part, second part");
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // 07777 cuts off the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(AtomicFileTest, AnExistingFileIsReplacedOnlyByTheCommit)
{
    WriteFile(target_, "old package");
    // Differs from the 0644 that mask 022 gives a new file (0666 without 022), so a mode carried
    // over from the old file would show.
    ASSERT_EQ(::chmod(target_.c_str(), 0600), 0);
    const TUmask mask(022);
    TAtomicFile file(target_);
    WriteText(file, "new package");
    EXPECT_EQ(ReadFile(target_), "old package");
    ExpectTemporaryFileOnly(file, {"package.zip"});
    file.Commit();
    EXPECT_EQ(ReadFile(target_), "new package");
    // The replaced file's mode is not carried over: the package is a new file.
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_THROW(file.Commit(), EOSError) << "once only";
}

TEST_P(AtomicFileTest, ASymbolicLinkAtTheTargetIsReplacedNotFollowed)
{
    WriteFile(dir_ / "linked.zip", "the link's file");
    // A relative link target is resolved from the link's own folder, so this points to linked.zip
    // beside it, whatever the working directory is.
    std::filesystem::create_symlink("linked.zip", target_);
    TAtomicFile file(target_);
    WriteText(file, "new package");
    file.Commit();
    EXPECT_FALSE(std::filesystem::is_symlink(target_));
    EXPECT_EQ(ReadFile(target_), "new package");
    EXPECT_EQ(ReadFile(dir_ / "linked.zip"), "the link's file");
}

TEST_P(AtomicFileTest, AFileNotCommittedLeavesNothingAndTheOldFileUntouched)
{
    WriteFile(target_, "old package");
    {
        TAtomicFile file(target_);
        WriteText(file, "half of a new pack");
    }
    EXPECT_EQ(ReadFile(target_), "old package");
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
}

TEST_P(AtomicFileTest, AMissingFolderIsACreateErrorNamingTheTarget)
{
    const std::string target = dir_ / "missing/package.zip";
    // The constructor itself throws, before anything is written. The message carries the target
    // path, not the name of a temporary file.
    EXPECT_THROW_MSG(TAtomicFile file(target), EFCreateError,
                     "Cannot create file \"" + target + "\". No such file or directory");
}

TEST_P(AtomicFileTest, AFolderAtTheTargetFailsTheCommitAndKeepsTheFolder)
{
    std::filesystem::create_directory(target_);
    WriteFile(target_ + "/inside", "x");
    // The folder at the target does not stop the constructor; the refusal comes with the commit.
    TAtomicFile file(target_);
    WriteText(file, "new package");
    EXPECT_THROW_MSG(file.Commit(), EFCreateError, "Cannot create file \"" + target_ + "\". Is a directory");
    EXPECT_EQ(ReadFile(target_ + "/inside"), "x");
    // file is still alive here, so a failed Commit has to remove the hidden file by itself and not
    // leave that to the destructor.
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"package.zip"});
}

TEST_P(AtomicFileTest, AReadOnlyFileAtTheTargetIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file, so the refusal cannot be seen";
    WriteFile(target_, "old package");
    ASSERT_EQ(::chmod(target_.c_str(), 0444), 0);
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // system would allow it. The refusal therefore has to come from a check of the target itself,
    // and it comes in the constructor.
    EXPECT_THROW_MSG(TAtomicFile file(target_), EFCreateError,
                     "Cannot create file \"" + target_ + "\". Permission denied");
    EXPECT_EQ(ReadFile(target_), "old package");
}

INSTANTIATE_TEST_SUITE_P(Ways, AtomicFileTest, ::testing::Values(TWay::wyUnnamed, TWay::wyNamed),
                         [](const auto& info) { return info.param == TWay::wyUnnamed ? "Unnamed" : "Named"; });

// Each answer of a kernel or file system without unnamed files leads to the named file.
TEST(AtomicFileFallback, EveryRefusalOfAnUnnamedFileLeadsToTheNamedOne)
{
    // EISDIR is among them because a kernel that does not know O_TMPFILE sees only an attempt to
    // open a folder for writing.
    for (const int code : {EOPNOTSUPP, EISDIR, EINVAL}) {
        TTestDir dir;
        const TSysCallsOverride restore;
        gUnnamedErrno = code;
        SysCalls().open = OpenWithoutUnnamedFiles;
        TAtomicFile file(dir / "p.zip");
        EXPECT_FALSE(file.Unnamed()) << code;
        EXPECT_FALSE(file.TempFileName().empty()) << code;
        WriteText(file, "package");
        file.Commit();
        EXPECT_EQ(ReadFile(dir / "p.zip"), "package");
    }
    // The variable is global and the named way of the other tests reads it without setting it, so
    // the default is put back.
    gUnnamedErrno = EOPNOTSUPP;
}

// Failures injected through the system call seam, each at one step of the save.
int gFailErrno = 0;

// The seam holds plain function pointers, which cannot capture anything, so the error code reaches
// this and the other failing calls through gFailErrno.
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

int FailingClose(int fd)
{
    // Really closes the descriptor, or each run would leak one. errno is set afterwards, since the
    // real call may change it.
    RealSysCalls().close(fd);
    errno = gFailErrno;
    return -1;
}

int FailingLinkat(int, const char*, int, const char*, int)
{
    errno = gFailErrno;
    return -1;
}

int FailingRename(const char*, const char*)
{
    errno = gFailErrno;
    return -1;
}

// The call on TAtomicFile that is expected to throw, which need not be the one where the system
// call is made first.
enum class TFailsIn { fiWrite, fiFlush, fiCommit };

struct TInjectedFailure {
    const char* Name;
    // A function pointer is enough because the lambdas in the table capture nothing.
    void (*Install)(TSysCalls& calls);
    int Errno;
    TFailsIn FailsIn;
    const char* Message; // {target} stands for the target path
    bool NamedWayToo = true; // false: a call the named way never makes, so it saves anyway
};

std::ostream& operator<<(std::ostream& out, const TInjectedFailure& failure)
{
    return out << failure.Name;
}

// Failures while storing the data give the stream's message, and failures while naming the file
// give the message with the target path. The rename row holds for the unnamed way too: linkat
// cannot replace an existing name, and the test always has an old package at the target, so a
// rename is still needed there.
const TInjectedFailure kInjectedFailures[] = {
    {"WriteNoSpace", [](TSysCalls& calls) { calls.write = FailingWrite; }, ENOSPC, TFailsIn::fiWrite,
     "Stream write error"},
    {"FsyncIoError", [](TSysCalls& calls) { calls.fsync = FailingFsync; }, EIO, TFailsIn::fiCommit,
     "Stream write error"},
    // The flush asked for ahead of the commit: the same error, the same state afterwards.
    {"FlushIoError", [](TSysCalls& calls) { calls.fsync = FailingFsync; }, EIO, TFailsIn::fiFlush,
     "Stream write error"},
    {"CloseIoError", [](TSysCalls& calls) { calls.close = FailingClose; }, EIO, TFailsIn::fiCommit,
     "Stream write error"},
    // Naming the unnamed file; the named way never links.
    {"LinkNoSpace", [](TSysCalls& calls) { calls.linkat = FailingLinkat; }, ENOSPC, TFailsIn::fiCommit,
     "Cannot create file \"{target}\". No space left on device", false},
    {"RenameIoError", [](TSysCalls& calls) { calls.rename = FailingRename; }, EIO, TFailsIn::fiCommit,
     "Cannot create file \"{target}\". Input/output error"},
};

class AtomicFileFailureTest : public ::testing::TestWithParam<std::tuple<TWay, TInjectedFailure>> {};

TEST_P(AtomicFileFailureTest, LeavesNothingAndTheOldFileAlone)
{
    const auto& [way, failure] = GetParam();
    TTestDir dir;
    const std::string target = dir / "package.zip";
    const TSysCallsOverride restore;
    if (way == TWay::wyNamed)
        SysCalls().open = OpenWithoutUnnamedFiles;
    WriteFile(target, "old package");
    gFailErrno = failure.Errno;
    std::string message = failure.Message;
    // 8 is the length of "{target}". Rows without the placeholder keep their message as it is.
    if (const auto at = message.find("{target}"); at != std::string::npos)
        message.replace(at, 8, target);
    {
        TAtomicFile file(target);
        // Made after file, so that the temporary file is opened with working calls, and destroyed
        // before it, so that the fault does not outlast the step under test.
        const TSysCallsOverride fault;
        failure.Install(SysCalls());
        // The step fails with the row's message, whatever the class it raises.
        const auto expectFailure = [&message](const char* step, const auto& call) {
            // Catches the common base class, as the rows raise different classes. If the call
            // returns normally, ADD_FAILURE reports it.
            try {
                call();
                ADD_FAILURE() << "the " << step << " succeeded";
            } catch (const Exception& e) {
                EXPECT_EQ(e.what(), message);
            }
        };
        if (failure.FailsIn == TFailsIn::fiWrite) {
            expectFailure("write", [&file] { WriteText(file, "new package"); });
        } else if (failure.FailsIn == TFailsIn::fiFlush) {
            WriteText(file, "new package");
            expectFailure("flush", [&file] { file.Flush(); });
            // Nothing is left to commit.
            EXPECT_THROW(file.Commit(), EOSError);
        } else if (way == TWay::wyNamed && !failure.NamedWayToo) {
            // Reached by the LinkNoSpace row in the named way: linkat is broken but not used, so
            // the save succeeds. The return skips the checks below, which expect the old package.
            WriteText(file, "new package");
            file.Commit();
            EXPECT_EQ(ReadFile(target), "new package");
            return;
        } else {
            WriteText(file, "new package");
            expectFailure("commit", [&file] { file.Commit(); });
        }
    }
    // Checked after the scope has ended, so the destructor's cleanup is part of what is tested.
    EXPECT_EQ(ReadFile(target), "old package");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"package.zip"});
}

INSTANTIATE_TEST_SUITE_P(Seam, AtomicFileFailureTest,
                         ::testing::Combine(::testing::Values(TWay::wyUnnamed, TWay::wyNamed),
                                            ::testing::ValuesIn(kInjectedFailures)),
                         [](const auto& info) {
                             return (std::get<0>(info.param) == TWay::wyUnnamed ? std::string("Unnamed_")
                                                                                : std::string("Named_")) +
                                    std::get<1>(info.param).Name;
                         });

// The copy of the built archive: inside the kernel where it can, else through a buffer, to
// the same bytes and with the same errors.
ssize_t RefusedCopy(int, off64_t*, int, off64_t*, size_t, unsigned)
{
    // EXDEV is what copy_file_range answers for two files on different file systems, a refusal
    // that calls for the buffer and not for an error.
    errno = EXDEV;
    return -1;
}

// The kernel's copy that moves a little at a time, so that the fallback takes over mid-way.
ssize_t CopyThenRefuse(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    // Odd calls copy at most 1000 bytes and even calls refuse. A copy that starts on an odd call
    // has thus moved up to 1000 bytes in the kernel when the buffer has to go on from that very
    // offset. The counter is static and runs on from one test to the next.
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = EXDEV;
        return -1;
    }
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, std::min<size_t>(count, 1000), flags);
}

ssize_t CopyNoSpace(int, off64_t*, int, off64_t*, size_t, unsigned)
{
    errno = ENOSPC;
    return -1;
}

struct TCopyCase {
    const char* Name;
    void (*Install)(TSysCalls& calls);
};

// The first row installs nothing and so uses the real call.
const TCopyCase kCopyCases[] = {
    {"InTheKernel", [](TSysCalls&) {}},
    {"Refused", [](TSysCalls& calls) { calls.copy_file_range = RefusedCopy; }},
    {"RefusedMidWay", [](TSysCalls& calls) { calls.copy_file_range = CopyThenRefuse; }},
};

std::ostream& operator<<(std::ostream& out, const TCopyCase& c)
{
    return out << c.Name;
}

class AtomicFileCopyTest : public ::testing::TestWithParam<TCopyCase> {};

TEST_P(AtomicFileCopyTest, CopiesTheCountFromTheSourcesPosition)
{
    TTestDir dir;
    std::string data;
    // Running numbers ("0,1,2,...") make a piece that is lost, repeated or shifted visible in the
    // comparison. At least 300000 bytes leave room for 250000 from position 5.
    for (int i = 0; data.size() < 300000; ++i)
        data += std::to_string(i) + ",";
    WriteFile(dir / "archive.zip", data);
    const TSysCallsOverride restore;
    GetParam().Install(SysCalls());
    {
        TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
        source.SetPosition(5);
        TAtomicFile file(dir / "package.zip");
        // Written before the copy, so the copied bytes have to land behind it, at offset 5, and
        // not at the start of the file.
        WriteText(file, "head:");
        EXPECT_EQ(file.CopyFromFile(source, 250000), 250000);
        file.Commit();
    }
    EXPECT_EQ(ReadFile(dir / "package.zip"), "head:" + data.substr(5, 250000));

    // More than the source holds: the read error of any copy, nothing saved.
    TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
    // Asks for one byte more than there is, from position 0. The missing byte has to be an error
    // and not a shorter count.
    TAtomicFile file(dir / "longer.zip");
    EXPECT_THROW_MSG(file.CopyFromFile(source, static_cast<std::int64_t>(data.size()) + 1), EReadError,
                     "Stream read error");
}

TEST_P(AtomicFileCopyTest, AFullDiskIsAStreamWriteError)
{
    TTestDir dir;
    WriteFile(dir / "archive.zip", std::string(100000, 'a'));
    const TSysCallsOverride restore;
    GetParam().Install(SysCalls());
    gFailErrno = ENOSPC;
    SysCalls().write = FailingWrite;
    // Each row has to meet the full disk on its own path. The refused copies fall back to write,
    // which fails, while the kernel's copy would never call write and needs a failing
    // copy_file_range.
    if (std::string(GetParam().Name) == "InTheKernel")
        SysCalls().copy_file_range = CopyNoSpace;
    TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
    TAtomicFile file(dir / "package.zip");
    EXPECT_THROW_MSG(file.CopyFromFile(source, source.Size()), EWriteError, "Stream write error");
}

// Past the size of two steps, so that the copy takes at least three.
std::string ThreeStepsOfData()
{
    std::string data(static_cast<std::size_t>(2 * TAtomicFile::kCopyStep + 12345), '\0');
    // i * 131 alone would repeat every 256 bytes. Adding i / 4099 changes the pattern every 4099
    // bytes, so a block copied to a wrong offset does not pass for the right one.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    return data;
}

TEST_P(AtomicFileCopyTest, TellsEachStepAndCommitsAfterAFlush)
{
    TTestDir dir;
    const std::string data = ThreeStepsOfData();
    WriteFile(dir / "archive.zip", data);
    const TSysCallsOverride restore;
    GetParam().Install(SysCalls());
    std::vector<std::int64_t> steps;
    {
        TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
        TAtomicFile file(dir / "package.zip");
        const auto count = static_cast<std::int64_t>(data.size());
        // The callback gets the total copied so far, not the size of the step; the loop below
        // takes differences to find the steps.
        EXPECT_EQ(file.CopyFromFile(source, count, [&steps](std::int64_t copied) { steps.push_back(copied); }),
                  count);
        file.Flush();
        // One name is archive.zip alone; the second is the hidden file of the named way. Flush
        // must not put the package at its target.
        EXPECT_EQ(Names(dir.Path()).size(), file.Unnamed() ? 1u : 2u) << "nothing named before the commit";
        file.Commit();
    }
    // EXPECT_TRUE keeps the whole binary content out of the failure message, where EXPECT_EQ would
    // print both strings.
    EXPECT_TRUE(ReadFile(dir / "package.zip") == data);
    // No step may exceed kCopyStep, so two steps and 12345 bytes need at least three reports.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back(), static_cast<std::int64_t>(data.size()));
    std::int64_t before = 0;
    for (const std::int64_t copied : steps) {
        EXPECT_GT(copied, before);
        EXPECT_LE(copied - before, TAtomicFile::kCopyStep);
        before = copied;
    }
}

// Requests to start the writeback: the flags of each. They fail, as a file system without
// the call would have them fail, and nothing may come of that.
std::vector<unsigned> gWritebacks;

int RefusedWriteback(int, off64_t offset, off64_t count, unsigned flags)
{
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(count, 0) << "the whole file";
    gWritebacks.push_back(flags);
    errno = EIO;
    return -1;
}

TEST_P(AtomicFileCopyTest, StartsTheWritebackEveryStepWithoutWaitingAndNeedsItNot)
{
    TTestDir dir;
    const std::string data = ThreeStepsOfData();
    WriteFile(dir / "archive.zip", data);
    const TSysCallsOverride restore;
    GetParam().Install(SysCalls());
    gWritebacks.clear();
    // Installed on top of the row's own copy call, so the requests are counted for the kernel's
    // copy and for the buffer alike.
    SysCalls().sync_file_range = RefusedWriteback;
    {
        TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
        TAtomicFile file(dir / "package.zip");
        file.CopyFromFile(source, source.Size());
        file.Commit();
    }
    EXPECT_TRUE(ReadFile(dir / "package.zip") == data);
    // One after each whole step; never one that waits for the disk.
    const auto steps = static_cast<std::size_t>(static_cast<std::int64_t>(data.size()) / TAtomicFile::kWritebackStep);
    ASSERT_GE(steps, 2u);
    // Compares number and flags at once. SYNC_FILE_RANGE_WRITE alone starts the writing; either of
    // the WAIT flags would make the copy stand still for the disk.
    EXPECT_EQ(gWritebacks, std::vector<unsigned>(steps, SYNC_FILE_RANGE_WRITE));
}

TEST_P(AtomicFileCopyTest, AStepThatThrowsStopsTheCopyAndNothingIsSaved)
{
    TTestDir dir;
    WriteFile(dir / "archive.zip", ThreeStepsOfData());
    WriteFile(dir / "package.zip", "old package");
    const TSysCallsOverride restore;
    GetParam().Install(SysCalls());
    int steps = 0;
    {
        TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
        TAtomicFile file(dir / "package.zip");
        EXPECT_THROW(file.CopyFromFile(source, source.Size(),
                                       [&steps](std::int64_t) {
                                           // Throws at the second report, when part of the data is
                                           // already in the temporary file. The count staying at 2
                                           // shows that no further step followed.
                                           if (++steps == 2)
                                               throw EAbort();
                                       }),
                     EAbort);
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(ReadFile(dir / "package.zip"), "old package");
    // Both the exception and the end of the scope lie behind this point, so a hidden file left by
    // the abandoned copy would be listed here.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"archive.zip", "package.zip"}));
}

INSTANTIATE_TEST_SUITE_P(Copies, AtomicFileCopyTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack
