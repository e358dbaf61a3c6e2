// Saving the manifest to a file: replacing an existing file, and the failures of each step
// with the system's text, injected through the system-call seam where a real one is hard to get.
#include "manifest/FileList.h"

#include "platform/posix/SysCalls.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace zpack {
namespace {

using test::ReadFile;
using test::TTestDir;
using test::WriteFile;

class FileListSaveTest : public ::testing::Test {
protected:
    FileListSaveTest()
    {
        root_->SetTypeZ("ZTime");
        root_->SetContract("скан.pdf");
        for (int i = 0; i < 50; ++i)
            root_->Add()->SetFileName("request " + std::to_string(i) + ".xls");
    }

    std::string Path() const { return dir_ / "FileList.xml"; }
    std::string Bytes() const { return root_->OwnerDocument()->SaveToString(); }

    TTestDir dir_;
    std::shared_ptr<IXMLFiles> root_ = NewFileList();
};

TEST_F(FileListSaveTest, ReplacesAnExistingFileWhole)
{
    WriteFile(Path(), std::string(100000, 'x')); // longer than the manifest
    root_->OwnerDocument()->SaveToFile(Path());
    EXPECT_EQ(ReadFile(Path()), Bytes());

    root_->Clear();
    root_->OwnerDocument()->SaveToFile(Path());
    EXPECT_EQ(ReadFile(Path()), Bytes());
    EXPECT_EQ(ReadFile(Path()).find("request"), std::string::npos);
}

// Failures to create the file carry the path and the system's text.
struct TCreateCase {
    const char* Label;
    const char* Name; // below the test folder
    const char* SystemText;
};

void PrintTo(const TCreateCase& c, std::ostream* os)
{
    *os << c.Label;
}

constexpr TCreateCase kCreateCases[] = {
    {"MissingFolder", "missing/FileList.xml", "No such file or directory"},
    {"PathIsAFolder", "folder", "Is a directory"},
    {"BelowAFile", "file.txt/FileList.xml", "Not a directory"},
};

class FileListCreateTest : public FileListSaveTest, public ::testing::WithParamInterface<TCreateCase> {};

TEST_P(FileListCreateTest, RaisesWithTheSystemText)
{
    std::filesystem::create_directory(dir_ / "folder");
    WriteFile(dir_ / "file.txt", "keep");
    const std::string path = dir_ / GetParam().Name;
    EXPECT_THROW_MSG(root_->OwnerDocument()->SaveToFile(path), EXMLDocError,
                     "Cannot create file \"" + path + "\". " + GetParam().SystemText);
    EXPECT_EQ(ReadFile(dir_ / "file.txt"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Paths, FileListCreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Root passes permission checks, so a refused create is injected.
TEST_F(FileListSaveTest, RefusedCreateLeavesTheExistingFile)
{
    WriteFile(Path(), "old manifest");
    {
        TSysCallsOverride restore;
        SysCalls().open = [](const char*, int, mode_t) {
            errno = EACCES;
            return -1;
        };
        EXPECT_THROW_MSG(root_->OwnerDocument()->SaveToFile(Path()), EXMLDocError,
                         "Cannot create file \"" + Path() + "\". Permission denied");
    }
    EXPECT_EQ(ReadFile(Path()), "old manifest");
}

// A write that fails after letting through some bytes (perhaps none).
struct TWriteCase {
    const char* Label;
    std::size_t BytesLetThrough;
    ssize_t Result; // -1 with Errno, or 0 (nothing written, no error)
    int Errno;
    const char* SystemText;
};

void PrintTo(const TWriteCase& c, std::ostream* os)
{
    *os << c.Label;
}

constexpr TWriteCase kWriteCases[] = {
    {"DiskFull", 0, -1, ENOSPC, "No space left on device"},
    {"DiskFullAfterAShortWrite", 100, -1, ENOSPC, "No space left on device"},
    {"NothingWritten", 0, 0, 0, "No space left on device"},
    {"QuotaExceeded", 1000, -1, EDQUOT, "Disk quota exceeded"},
    {"DeviceError", 0, -1, EIO, "Input/output error"},
};

// The fake write's state: plain function pointers cannot capture.
std::size_t gLetThrough = 0;
const TWriteCase* gWriteCase = nullptr;

ssize_t FailingWrite(int fd, const void* buffer, size_t count)
{
    if (gLetThrough > 0) {
        const ssize_t n = RealSysCalls().write(fd, buffer, std::min(count, gLetThrough));
        if (n > 0)
            gLetThrough -= static_cast<std::size_t>(n);
        return n;
    }
    errno = gWriteCase->Errno;
    return gWriteCase->Result;
}

class FileListWriteTest : public FileListSaveTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(FileListWriteTest, RaisesWithTheSystemTextAndLeavesNoFile)
{
    ASSERT_GT(Bytes().size(), GetParam().BytesLetThrough);
    WriteFile(Path(), "old manifest");
    gWriteCase = &GetParam();
    gLetThrough = GetParam().BytesLetThrough;
    {
        TSysCallsOverride restore;
        SysCalls().write = FailingWrite;
        EXPECT_THROW_MSG(root_->OwnerDocument()->SaveToFile(Path()), EXMLDocError,
                         "Cannot write file \"" + Path() + "\". " + GetParam().SystemText);
    }
    EXPECT_EQ(gLetThrough, 0u);
    EXPECT_FALSE(std::filesystem::exists(Path()));

    // The document is untouched and saves once the disk has room again.
    root_->OwnerDocument()->SaveToFile(Path());
    EXPECT_EQ(ReadFile(Path()), Bytes());
}

INSTANTIATE_TEST_SUITE_P(Failures, FileListWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// close(2) can be the first to report a failed write (delayed allocation, network file systems).
TEST_F(FileListSaveTest, FailedCloseRaisesAndLeavesNoFile)
{
    {
        TSysCallsOverride restore;
        SysCalls().close = [](int fd) {
            RealSysCalls().close(fd);
            errno = ENOSPC;
            return -1;
        };
        EXPECT_THROW_MSG(root_->OwnerDocument()->SaveToFile(Path()), EXMLDocError,
                         "Cannot close file \"" + Path() + "\". No space left on device");
    }
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

} // namespace
} // namespace zpack
