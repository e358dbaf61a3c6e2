// The process killed (SIGKILL) during the archive build and during the save: the file at
// the chosen path stays as it was, and no partial package appears there. What a killed
// process cannot clean up is checked too, so that the documentation says what it is.
#include "ReliabilitySupport.h"

#include "BuildRunTestSupport.h"
#include "support/WorkbookFile.h"

#include "platform/FileSystem.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zpack::test {
namespace {

enum class TVictim { vcBuild, vcSave, vcSaveNamed, vcCliDuringBuild };

struct TKillCase {
    const char* Name;
    TDocRow Doc;
    TVictim Victim;
};

std::ostream& operator<<(std::ostream& out, const TKillCase& c)
{
    return out << c.Name;
}

const TKillCase kKillCases[] = {
    {"KilledWhileTheArchiveIsWritten",
     {"the build command is killed while the temporary archive is being written", "", TRemains::rmKilledBuild},
     TVictim::vcBuild},
    {"KilledWhileThePackageIsSaved",
     {"the build command is killed while the package is being written beside the chosen path (its destination "
      "known before the build, as zpack-cli knows it)",
      "", TRemains::rmKilledSave},
     TVictim::vcSave},
    {"KilledWhileSavedWithoutUnnamedFiles",
     {"the same, where the file system has no unnamed files (O_TMPFILE refused through the seam)", "",
      TRemains::rmKilledSaveNamed},
     TVictim::vcSaveNamed},
    {"CliKilledDuringTheBuild",
     {"zpack-cli is killed during the build of a 48 MiB scan", "", TRemains::rmKilledSave},
     TVictim::vcCliDuringBuild},
};

const bool kRows = RegisterDocRows(50, "The process killed with SIGKILL", kKillCases);

class KillTest : public ::testing::TestWithParam<TKillCase> {
protected:
    // The package's file that zpack-cli writes in the output folder (unnamed, or hidden),
    // once it holds some bytes: found among the files the process has open.
    bool WaitForPackageBytes(pid_t pid, int timeoutMs) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
                const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
                struct stat st {};
                if (target.rfind(f_.Out, 0) == 0 && ::stat(entry.path().c_str(), &st) == 0 && st.st_size > 100000)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TCliFolders f_;
};

// Whether the file system of a folder gives unnamed files (O_TMPFILE).
bool HasUnnamedFiles(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST_P(KillTest, LeavesTheChosenPathAsItWas)
{
    const TKillCase& c = GetParam();
    if (c.Victim == TVictim::vcSave && !HasUnnamedFiles(f_.Out))
        GTEST_SKIP() << "this file system has no unnamed files; the case without them covers it";
    const std::string scan = f_.In + "scan.pdf";
    WriteFile(scan, NoisyBytes(c.Victim == TVictim::vcCliDuringBuild ? 48 << 20 : 1 << 20, 21));
    WriteWorkbook(f_.In + "a.xls", "request A");
    const std::string dest = f_.Out + "p.zip";
    const std::string older = "an older package";
    WriteFile(dest, older);

    const std::vector<std::string> env{"TMPDIR=" + f_.Tmp, "LC_ALL=C.UTF-8"};
    std::unique_ptr<TChild> child;
    if (c.Victim == TVictim::vcCliDuringBuild) {
        child = std::make_unique<TChild>(std::vector<std::string>{ZPACK_CLI, "-o", dest, scan, f_.In + "a.xls"}, env,
                                         f_.Dir / "err");
        ASSERT_TRUE(WaitForPackageBytes(child->Pid(), 60000)) << "the build never began";
    } else {
        const std::string stage = c.Victim == TVictim::vcBuild ? "build"
                                  : c.Victim == TVictim::vcSave ? "save"
                                                                : "save-named";
        child = std::make_unique<TChild>(std::vector<std::string>{ZPACK_VICTIM, stage, dest, scan, f_.In + "a.xls"},
                                         env, f_.Dir / "err");
        const std::string line = child->ReadLine(60000);
        ASSERT_EQ(line.rfind("READY ", 0), 0u) << line << ReadFile(f_.Dir / "err");
    }
    child->Kill(SIGKILL);
    EXPECT_EQ(child->Wait(), 128 + SIGKILL);

    // The chosen path: the older package, byte for byte.
    EXPECT_EQ(ReadFile(dest), older);
    // Beside it: nothing, or after a killed save without unnamed files the save's partial
    // temporary file.
    std::vector<std::string> beside;
    for (const auto& [name, content] : Snapshot(f_.Out)) {
        if (name != "p.zip") {
            beside.push_back(name);
            EXPECT_FALSE(content.empty()) << name;
        }
    }
    if (c.Doc.Remains == TRemains::rmKilledSaveNamed) {
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_TRUE(std::regex_match(beside[0], std::regex("\\.zpack-[A-Za-z0-9]{8}\\.tmp"))) << beside[0];
    } else {
        EXPECT_EQ(beside, std::vector<std::string>{});
    }
    // In $TMPDIR: the private folder of the killed build with its temporary files: the
    // temporary archive where the package is built there; nothing where it is built beside
    // the chosen path (the manifest is saved once the scan and the request files are packed).
    const std::vector<std::string> left = ListFolder(f_.Tmp);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex("zpack-build-[A-Za-z0-9]{6}"))) << left[0];
    const std::vector<std::string> inside = ListFolder(f_.Tmp + left[0]);
    if (c.Doc.Remains == TRemains::rmKilledBuild) {
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_TRUE(std::regex_match(inside[0], std::regex("Z_[0-9]+\\.zip"))) << inside[0];
    } else {
        EXPECT_EQ(inside, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KillTest, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
