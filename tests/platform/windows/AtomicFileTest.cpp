// The atomic save on Windows: a hidden temporary file beside the target, moved over it by
// MoveFileExW on the commit; a complete file or none, an old file untouched on failure.
#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/windows/SysCalls.h"
#include "platform/windows/WideText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace zpack {
namespace {

using test::ReadFile;
using test::TTestDir;
using test::WriteFile;

// Saves packages through TAtomicFile in fresh test folders and checks the target's bytes, the
// folder's listing or the error text. The first tests use the real system calls, for a commit, an
// abandoned save and refused targets. The parameterised test then replaces one entry of the
// TSysCalls table with a function that fails, taking its error code from gFailure, which is
// therefore set before the step that fails. The last two tests cover copying in steps and resizing
// a stream.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const TFindEntry& entry : FindFiles(folder, "*")) {
        if (entry.Name != "." && entry.Name != "..")
            names.push_back(entry.Name);
    }
    // Sorting frees the comparisons from the order the folder is listed in. The order is by bytes,
    // so ".zpack-..." comes before "пакет.zip".
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(TStream& stream, const std::string& text)
{
    // The length is narrowed to 32 bits, so this helper is for short texts only.
    stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

std::uint32_t Attributes(const std::string& path)
{
    // On failure the call returns INVALID_FILE_ATTRIBUTES, which has all bits set, so a missing
    // file looks hidden and read-only to a mask check. A check that the file exists has to come
    // from elsewhere, such as the folder's listing.
    return ::GetFileAttributesW(Utf8ToWide(path).c_str());
}

TEST(WindowsAtomicFile, CommitReplacesTheTargetWithAnOrdinaryFile)
{
    TTestDir dir;
    const std::string target = dir / "пакет.zip";
    WriteFile(target, "old package");
    {
        TAtomicFile file(target);
        EXPECT_FALSE(file.Unnamed());
        WriteText(file, "new ");
        WriteText(file, "package");
        // Beside the target until the commit: the hidden temporary file, the old file intact.
        const std::string temporary = ExtractFileName(file.TempFileName());
        // The pattern fixes the form but not the eight characters, so the name is taken from the
        // object and used again in the listing below.
        EXPECT_TRUE(std::regex_match(temporary, std::regex("\\.zpack-[A-Za-z0-9]{8}\\.tmp"))) << temporary;
        EXPECT_NE(Attributes(file.TempFileName()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{temporary, "пакет.zip"}));
        EXPECT_EQ(ReadFile(target), "old package");
        file.Commit();
        // After the commit nothing temporary is left to name, and a second Commit has to throw
        // rather than move anything again.
        EXPECT_TRUE(file.TempFileName().empty());
        EXPECT_THROW(file.Commit(), EOSError) << "once only";
    }
    EXPECT_EQ(ReadFile(target), "new package");
    // A move keeps the attributes of the moved file, so the temporary file's hidden bit must be
    // gone by now, or the saved package would stay hidden.
    EXPECT_EQ(Attributes(target) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"пакет.zip"});
}

TEST(WindowsAtomicFile, NotCommittedLeavesNothing)
{
    TTestDir dir;
    {
        TAtomicFile file(dir / "package.zip");
        WriteText(file, "half of a pack");
    }
    // The scope ended without Commit, so the destructor alone had to remove the temporary file,
    // and the target was never made.
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(WindowsAtomicFile, RefusalsNameTheTargetWithTheSystemsText)
{
    TTestDir dir;
    const std::string missing = dir / "missing\\package.zip";
    // The object needs a name: TAtomicFile(missing); by itself would declare a new variable called
    // missing. The constructor already refuses, and the text has the target's path, not a
    // temporary one.
    EXPECT_THROW_MSG(TAtomicFile file(missing), EFCreateError,
                     "Cannot create file \"" + missing + "\". " + SystemErrorText(ERROR_PATH_NOT_FOUND));

    // A read-only file is refused before anything is written.
    const std::string readOnly = dir / "read-only.zip";
    WriteFile(readOnly, "old package");
    ASSERT_TRUE(SetFileAttributes(readOnly, FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW_MSG(TAtomicFile file(readOnly), EFCreateError,
                     "Cannot create file \"" + readOnly + "\". " + SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFile(readOnly), "old package");
    // DeleteFileW refuses read-only files, so the attribute is cleared before the folder is
    // cleaned up.
    ASSERT_TRUE(SetFileAttributes(readOnly, FILE_ATTRIBUTE_NORMAL));

    // A folder at the target refuses the move; it and what it holds stay.
    const std::string folder = dir / "folder.zip";
    ASSERT_NE(::CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr), 0);
    WriteFile(folder + "\\inside", "x");
    {
        // The constructor accepts a folder as the target; the refusal comes only at Commit, when
        // the system will not move a file over a folder.
        TAtomicFile file(folder);
        WriteText(file, "new package");
        EXPECT_THROW_MSG(file.Commit(), EFCreateError,
                         "Cannot create file \"" + folder + "\". " + SystemErrorText(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(ReadFile(folder + "\\inside"), "x");
    // The temporary file of the refused commit is gone as well; only the two earlier targets are
    // listed.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"folder.zip", "read-only.zip"}));
}

// Failures injected through the seam, each at one step of the save.
DWORD gFailure = 0;

BOOL WINAPI FailingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    *written = 0;
    ::SetLastError(gFailure);
    return FALSE;
}

BOOL WINAPI FailingFlush(HANDLE)
{
    ::SetLastError(gFailure);
    return FALSE;
}

// Closes the handle for real before reporting failure, as a handle left open could keep the
// temporary file from being deleted. It goes through RealSysCalls because the table in use now
// points back to this function. The error code is set last, since the real close may change it.
BOOL WINAPI FailingClose(HANDLE handle)
{
    RealSysCalls().CloseHandle(handle);
    ::SetLastError(gFailure);
    return FALSE;
}

// Touches neither path, so the temporary file is still there after the failure and TAtomicFile has
// to remove it.
BOOL WINAPI FailingMove(LPCWSTR, LPCWSTR, DWORD)
{
    ::SetLastError(gFailure);
    return FALSE;
}

// The call that has to report the failure; the test takes a different path for each value.
enum class TFailsIn { fiWrite, fiFlush, fiCommit };

struct TInjectedFailure {
    const char* Name;
    // A plain function pointer, so the lambdas in the table can capture nothing; this is why the
    // error code travels through gFailure.
    void (*Install)(TSysCalls& calls);
    DWORD Code;
    TFailsIn FailsIn;
    bool NamesTheTarget; // else "Stream write error"
};

std::ostream& operator<<(std::ostream& out, const TInjectedFailure& failure)
{
    return out << failure.Name;
}

// FlushFileBuffers fails in two rows: in one the test calls Flush itself, in the other Commit has
// to flush unasked. Only a failed move names the target, as the other failures happen while the
// data is still going to the temporary file.
const TInjectedFailure kInjectedFailures[] = {
    {"WriteDiskFull", [](TSysCalls& calls) { calls.WriteFile = FailingWrite; }, ERROR_DISK_FULL, TFailsIn::fiWrite,
     false},
    {"FlushBeforeCommit", [](TSysCalls& calls) { calls.FlushFileBuffers = FailingFlush; }, ERROR_DISK_FULL,
     TFailsIn::fiFlush, false},
    {"FlushInCommit", [](TSysCalls& calls) { calls.FlushFileBuffers = FailingFlush; }, ERROR_DISK_FULL,
     TFailsIn::fiCommit, false},
    {"Close", [](TSysCalls& calls) { calls.CloseHandle = FailingClose; }, ERROR_DISK_FULL, TFailsIn::fiCommit,
     false},
    {"MoveSharingViolation", [](TSysCalls& calls) { calls.MoveFileExW = FailingMove; }, ERROR_SHARING_VIOLATION,
     TFailsIn::fiCommit, true},
};

class WindowsAtomicFileFailureTest : public ::testing::TestWithParam<TInjectedFailure> {};

TEST_P(WindowsAtomicFileFailureTest, LeavesNothingAndTheOldFileAlone)
{
    const TInjectedFailure& failure = GetParam();
    TTestDir dir;
    const std::string target = dir / "package.zip";
    WriteFile(target, "old package");
    gFailure = failure.Code;
    const std::string message = failure.NamesTheTarget
                                    ? "Cannot create file \"" + target + "\". " + SystemErrorText(failure.Code)
                                    : std::string(kStreamWriteError);
    {
        // The file is created before the override, so its creation uses the real calls. Locals are
        // destroyed in reverse order, so the override ends before the file's destructor cleans up.
        TAtomicFile file(target);
        const TSysCallsOverride fault;
        failure.Install(SysCalls());
        // Catches the common base Exception, because the rows raise different classes and only the
        // text is compared. A call that returns normally is counted as a failure.
        const auto expectFailure = [&message](const char* step, const auto& call) {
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
            // After a failed flush the data may not be on the disk, so Commit has to refuse rather
            // than replace the old file.
            EXPECT_THROW(file.Commit(), EOSError);
        } else {
            WriteText(file, "new package");
            expectFailure("commit", [&file] { file.Commit(); });
        }
    }
    EXPECT_EQ(ReadFile(target), "old package");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"package.zip"});
}

INSTANTIATE_TEST_SUITE_P(Seam, WindowsAtomicFileFailureTest, ::testing::ValuesIn(kInjectedFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WindowsAtomicFile, CopyFromFileTellsEachStep)
{
    TTestDir dir;
    // Two full steps and a remainder of 12345 bytes, so the copy must take three steps, the last
    // one short.
    std::string data(static_cast<std::size_t>(2 * TAtomicFile::kCopyStep + 12345), '\0');
    // i * 131 alone repeats every 256 bytes; adding i / 4099 shifts the pattern by one every 4099
    // bytes, so a block copied twice or out of place shows up.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    WriteFile(dir / "archive.zip", data);
    std::vector<std::int64_t> steps;
    {
        TFileStream source(dir / "archive.zip", TFileStream::TMode::fmOpenRead);
        TAtomicFile file(dir / "package.zip");
        file.CopyFromFile(source, source.Size(), [&steps](std::int64_t copied) { steps.push_back(copied); });
        file.Commit();
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole data.
    EXPECT_TRUE(ReadFile(dir / "package.zip") == data);
    // The callback gets the running total, not the size of the step, and the last total is the
    // full size.
    EXPECT_EQ(steps, (std::vector<std::int64_t>{TAtomicFile::kCopyStep, 2 * TAtomicFile::kCopyStep,
                                                static_cast<std::int64_t>(data.size())}));
}

// Windows' own rule for a stream over a handle: the size changes, the position stays.
TEST(WindowsFileStream, SetSizeKeepsThePositionWithinTheFile)
{
    TTestDir dir;
    TFileStream file(dir / "s.bin", TFileStream::TMode::fmCreate);
    file.WriteBuffer("0123456789", 10);
    file.SetPosition(4);
    file.SetSize(20);
    EXPECT_EQ(file.Size(), 20);
    EXPECT_EQ(file.Position(), 4);
    // Shrinking below the position pulls it back to the new end, from 4 to 2.
    file.SetSize(2);
    EXPECT_EQ(file.Position(), 2);
    EXPECT_EQ(file.Size(), 2);
}

} // namespace
} // namespace zpack
