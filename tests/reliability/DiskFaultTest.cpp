// A full disk, a read-only destination, a destination that is missing or a folder: real
// file systems (a small tmpfs mounted by the test as root) under zpack-cli.
#include "ReliabilitySupport.h"

#include "support/WorkbookFile.h"

#include <filesystem>
#include <optional>

namespace zpack::test {
namespace {

// Runs zpack-cli against destinations and temporary folders that fail in real ways, and checks the
// exit status, both output streams and what is left on disk. Each table row brings an Arrange
// function that mounts or fills folders through the fixture; the one test body then takes a
// snapshot, runs the tool and compares. The fixture is declared ahead because the row type points
// to functions taking it, while the fixture itself is parameterised by the row type.
class DiskFaultTest;

struct TDiskCase {
    const char* Name;
    TDocRow Doc;
    // Prepares the folders; returns a reason to skip, or empty.
    std::string (*Arrange)(DiskFaultTest& test);
    // May contain a folder, as in missing/p.zip, which nothing creates.
    const char* DestName; // under out/
};

std::ostream& operator<<(std::ostream& out, const TDiskCase& c)
{
    return out << c.Name;
}

class DiskFaultTest : public ::testing::TestWithParam<TDiskCase> {
public:
    DiskFaultTest()
    {
        // Big enough that neither the archive nor the package fits the small file systems,
        // which still leave room for the manifest.
        WriteFile(scan_, NoisyBytes(3 << 20, 1));
        WriteWorkbook(request_, "request");
    }

    // Follows the convention of Arrange: empty on success, otherwise the reason to skip. The mount
    // object is kept either way, so mounts_.back() is the latest attempt.
    std::string MountSmall(const std::string& folder, std::uint64_t size)
    {
        mounts_.push_back(std::make_unique<TTmpfsMount>(folder, size));
        return mounts_.back()->Mounted() ? std::string() : mounts_.back()->Reason();
    }

    // Writes into whatever is mounted on the output folder at that moment. A package written
    // before the mount would be hidden beneath it.
    void PutOlderPackage() { WriteFile(Dest(), "an older package"); }
    std::string Dest() const { return f_.Out + GetParam().DestName; }

    TCliFolders f_;
    std::string scan_ = f_.In + "scan.pdf";
    std::string request_ = f_.In + "a.xls";
    // Declared after f_, so the mounts are destroyed while the folders object still exists.
    std::vector<std::unique_ptr<TTmpfsMount>> mounts_; // unmounted last to first
};

// The lambdas capture nothing, which lets them convert to the plain function pointer Arrange; they
// reach the fixture through t alone.
const TDiskCase kDiskCases[] = {
    {"TmpdirTooSmallForThePackage",
     {"$TMPDIR on a file system too small for the package (1 MiB): zpack-cli builds the package beside the "
      "destination, and $TMPDIR holds the manifest alone",
      "", TRemains::rmSaved},
     [](DiskFaultTest& t) {
         // The order is free here, since the mount covers $TMPDIR and not the output folder.
         t.PutOlderPackage();
         return t.MountSmall(t.f_.Tmp, 1 << 20);
     },
     "p.zip"},
    {"DestinationFillsUpDuringTheSave",
     {"the destination's file system fills up while the package is written beside the destination",
      "Stream write error.", TRemains::rmOldKept},
     [](DiskFaultTest& t) {
         // The mount comes first so that the older package lies on the small file system, where
         // the 3 MiB scan cannot fit into 1 MiB.
         const std::string reason = t.MountSmall(t.f_.Out, 1 << 20);
         t.PutOlderPackage();
         return reason;
     },
     "p.zip"},
    {"DestinationFillsUpNoOlderPackage",
     {"the same, with no older package", "Stream write error.", TRemains::rmNothing},
     [](DiskFaultTest& t) { return t.MountSmall(t.f_.Out, 1 << 20); },
     "p.zip"},
    {"DestinationReadOnly",
     {"the destination's file system is read-only", "Cannot create file \"{dest}\". Read-only file system.",
      TRemains::rmOldKept},
     [](DiskFaultTest& t) {
         // 4 MiB is more than the 3 MiB scan, so the read-only state is what this case meets, not
         // a lack of space.
         std::string reason = t.MountSmall(t.f_.Out, 4 << 20);
         if (reason.empty()) {
             t.PutOlderPackage();
             // Has to follow the writing of the older package, which needs the file system still
             // writable.
             if (!t.mounts_.back()->Remount(true))
                 reason = "mount -o remount,ro failed";
         }
         return reason;
     },
     "p.zip"},
    {"DestinationReadOnlyNoOlderPackage",
     {"the same, with no older package", "Cannot create file \"{dest}\". Read-only file system.", TRemains::rmNothing},
     [](DiskFaultTest& t) {
         std::string reason = t.MountSmall(t.f_.Out, 4 << 20);
         if (reason.empty() && !t.mounts_.back()->Remount(true))
             reason = "mount -o remount,ro failed";
         return reason;
     },
     "p.zip"},
    {"ChosenPathIsAFolder",
     {"the chosen path is a folder", "Cannot create file \"{dest}\". Is a directory.", TRemains::rmFolderKept},
     [](DiskFaultTest& t) {
         std::filesystem::create_directories(t.Dest());
         // Gives the folder some content, so it is not an empty one that a plain rmdir could
         // remove.
         WriteFile(t.Dest() + "/kept.txt", "kept");
         return std::string();
     },
     "p.zip"},
    {"DestinationFolderMissing",
     {"the destination folder does not exist", "Cannot create file \"{dest}\". No such file or directory.",
      TRemains::rmNothing},
     [](DiskFaultTest&) { return std::string(); },
     "missing/p.zip"},
};

const bool kRows = RegisterDocRows(10, "Disk and destination (zpack-cli, real file systems)", kDiskCases);

TEST_P(DiskFaultTest, EndsWithAClearMessageAndNothingLost)
{
    // Arrange runs before the snapshot, so the older package and the mount belong to the state
    // compared against. A failed mount skips the case; the rows without a mount still run.
    if (const std::string reason = GetParam().Arrange(*this); !reason.empty())
        GTEST_SKIP() << reason;
    const auto before = Snapshot(f_.Out);

    const TRunResult result = f_.Run({"-o", Dest(), scan_, request_});

    const std::string message = Expand(GetParam().Doc.Message, {{"dest", Dest()}});
    // One flag decides the status and the standard output together: a saved package means 0 and
    // the destination path on a line, any other outcome means 1 and no output.
    const bool saved = GetParam().Doc.Remains == TRemains::rmSaved;
    EXPECT_EQ(result.Status, saved ? 0 : 1) << result.Err;
    // An empty message means that nothing at all is written to the error stream, not even a line
    // end.
    EXPECT_EQ(result.Err, message.empty() ? message : message + "\n");
    EXPECT_EQ(result.Out, saved ? Dest() + "\n" : std::string());
    ExpectRemains(GetParam().Doc.Remains, Dest(), f_.Out, before, f_.Tmp);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFaultTest, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
