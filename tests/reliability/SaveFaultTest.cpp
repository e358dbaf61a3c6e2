// Faults while the package is saved, reached through the system call seam (so they work as
// any user): the destination folder removed while the package is written into it, and a
// destination whose file system refuses new files.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zpack::test {
namespace {

enum class TSaveFault { sfFolderRemovedDuringTheCopy, sfReadOnly };

struct TSaveCase {
    const char* Name;
    TDocRow Doc;
    TSaveFault Fault;
    bool OlderPackage;
};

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

const bool kRows = RegisterDocRows(15, "The save (headless command, faults from the system call seam)", kSaveCases);

std::string gFolder; // the destination folder
bool gRemoved = false;

std::string PathOf(int fd)
{
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

void RemoveTheFolderOnce(int fd)
{
    if (!gRemoved && PathOf(fd).rfind(gFolder, 0) == 0) {
        gRemoved = true;
        std::filesystem::remove_all(gFolder); // the open file lives on, unnamed
    }
}

ssize_t WriteRemovingTheFolder(int fd, const void* buffer, size_t count)
{
    RemoveTheFolderOnce(fd);
    return RealSysCalls().write(fd, buffer, count);
}

// The save copies in the kernel where it can.
ssize_t CopyRemovingTheFolder(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    RemoveTheFolderOnce(out);
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, count, flags);
}

int OpenReadOnlyFolder(const char* path, int flags, mode_t mode)
{
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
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
    gFolder = out_ + "sub/";
    gRemoved = false;
    std::filesystem::create_directories(gFolder);
    const std::string dest = gFolder + "p.zip";
    if (c.OlderPackage)
        WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    std::optional<TSysCallsOverride> seam;
    ui_.OnAsk = [&] {
        seam.emplace();
        if (c.Fault == TSaveFault::sfReadOnly)
            SysCalls().open = OpenReadOnlyFolder;
        else {
            SysCalls().write = WriteRemovingTheFolder;
            SysCalls().copy_file_range = CopyRemovingTheFolder;
        }
        return Q(dest);
    };

    EXPECT_FALSE(RunBuild(Selections()));
    seam.reset();

    std::vector<std::string> calls = CallsUpToTheSaveDialog();
    calls.push_back("RevealFile(" + dest + ")");
    calls.push_back("ShowError(" + Expand(c.Doc.Message, {{"dest", dest}}) + ")");
    EXPECT_EQ(ui_.Calls, calls);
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

INSTANTIATE_TEST_SUITE_P(Cases, SaveFaultTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
