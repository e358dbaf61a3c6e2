// The operator's files change under the build: between the assembly (the scan hashed, the
// manifest written) and the archive build, and at the very moment the writer opens them.
// The headless command with a recording stand-in for the window; the system call seam
// reaches the moment of the open.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace zpack::test {
namespace {

enum class TChange { chVanish, chShrink, chGrow, chRewrite, chUnreadable, chFifo };
enum class TWhen {
    whBeforeTheWorker, // after the manifest is saved, before the worker adds the files
    whAtTheOpen, // when the writer opens the file for its data (the items are added)
};

struct TSourceCase {
    const char* Name;
    TDocRow Doc;
    bool Scan; // the scan, else request A
    TChange Change;
    TWhen When;
};

std::ostream& operator<<(std::ostream& out, const TSourceCase& c)
{
    return out << c.Name;
}

constexpr const char* kArchiveError = "Ошибка архивирования!";

const TSourceCase kSourceCases[] = {
    {"RequestVanishesBeforeTheWorker",
     {"a request file is deleted after the manifest is written", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chVanish,
     TWhen::whBeforeTheWorker},
    {"RequestVanishesAtTheOpen",
     {"a request file is deleted just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chVanish,
     TWhen::whAtTheOpen},
    {"RequestShrinksAtTheOpen",
     {"a request file shrinks just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chShrink,
     TWhen::whAtTheOpen},
    {"RequestGrowsAtTheOpen",
     {"a request file grows just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chGrow,
     TWhen::whAtTheOpen},
    {"RequestUnreadableAtTheOpen",
     {"a request file cannot be opened by the writer (EACCES)", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chUnreadable,
     TWhen::whAtTheOpen},
    {"RequestBecomesAFifoAtTheOpen",
     {"a request file is replaced by a FIFO just before the writer opens it (nothing waits for a writer)",
      kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chFifo,
     TWhen::whAtTheOpen},
    {"RequestShrinksBeforeTheWorker",
     {"a request file shrinks after the manifest is written, before the archive build starts (the manifest "
      "carries no size or digest of request files: the file is packed as it is then)",
      "", TRemains::rmSaved},
     false,
     TChange::chShrink,
     TWhen::whBeforeTheWorker},
    {"RequestGrowsBeforeTheWorker",
     {"a request file grows at the same moment (packed as it is then)", "", TRemains::rmSaved},
     false,
     TChange::chGrow,
     TWhen::whBeforeTheWorker},
    {"ScanRewrittenAfterHashing",
     {"the scan is rewritten (same size, other bytes) after it was hashed: its digest in the manifest would "
      "not match the packed bytes",
      kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chRewrite,
     TWhen::whBeforeTheWorker},
    {"ScanRewrittenAtTheOpen",
     {"the scan is rewritten (same size) just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chRewrite,
     TWhen::whAtTheOpen},
    {"ScanGrowsAfterHashing",
     {"the scan grows after it was hashed", kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chGrow,
     TWhen::whBeforeTheWorker},
    {"ScanShrinksAtTheOpen",
     {"the scan shrinks just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chShrink,
     TWhen::whAtTheOpen},
    {"ScanVanishesAtTheOpen",
     {"the scan is deleted just before the writer opens it", kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chVanish,
     TWhen::whAtTheOpen},
};

const bool kRows = RegisterDocRows(20, "The operator's files change under the build (headless command)", kSourceCases);

// The seam's state: one path, one change, applied once when the path is opened for reading.
struct THook {
    std::mutex Mutex;
    std::string Path;
    TChange Change = TChange::chVanish;
    bool Armed = false;
    bool Fired = false;
    bool BlockingFifoOpen = false;
} gHook;

void ApplyChange(const std::string& path, TChange change)
{
    switch (change) {
    case TChange::chVanish:
        std::filesystem::remove(path);
        break;
    case TChange::chShrink:
        std::filesystem::resize_file(path, 5);
        break;
    case TChange::chGrow: {
        const std::string content = ReadFile(path) + NoisyBytes(70000, 7);
        WriteFile(path, content);
        break;
    }
    case TChange::chRewrite: {
        std::string content = ReadFile(path);
        for (char& c : content)
            c = static_cast<char>(~c);
        WriteFile(path, content);
        break;
    }
    case TChange::chFifo:
        std::filesystem::remove(path);
        MakeFifo(path);
        break;
    case TChange::chUnreadable:
        break; // the seam refuses the open
    }
}

int OpenWithChange(const char* path, int flags, mode_t mode)
{
    {
        const std::lock_guard lock(gHook.Mutex);
        if (gHook.Armed && !gHook.Fired && gHook.Path == path && (flags & O_ACCMODE) == O_RDONLY) {
            gHook.Fired = true;
            if (gHook.Change == TChange::chUnreadable) {
                errno = EACCES;
                return -1;
            }
            ApplyChange(gHook.Path, gHook.Change);
        }
        struct stat st { };
        // Opening a FIFO for reading without O_NONBLOCK waits for a writer that never comes.
        if (::stat(path, &st) == 0 && S_ISFIFO(st.st_mode) && (flags & O_NONBLOCK) == 0) {
            gHook.BlockingFifoOpen = true;
            errno = EINTR;
            return -1;
        }
    }
    return RealSysCalls().open(path, flags, mode);
}

class SourceFaultTest : public BuildCommandFixture, public ::testing::WithParamInterface<TSourceCase> {
public:
    ~SourceFaultTest() override
    {
        const std::lock_guard lock(gHook.Mutex);
        gHook.Armed = false;
    }
};

TEST_P(SourceFaultTest, NeverSavesAPackageThatDiffersFromItsManifest)
{
    const TSourceCase& c = GetParam();
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    const std::string target = c.Scan ? scan_ : requestA_;
    {
        const std::lock_guard lock(gHook.Mutex);
        gHook.Path = target;
        gHook.Change = c.Change;
        gHook.Fired = false;
        gHook.BlockingFifoOpen = false;
        gHook.Armed = false;
    }
    TSysCallsOverride seam;
    SysCalls().open = OpenWithChange;
    ui_.OnBusyShown = [&] {
        if (c.When == TWhen::whBeforeTheWorker) {
            ApplyChange(target, c.Change);
        } else {
            const std::lock_guard lock(gHook.Mutex);
            gHook.Armed = true;
        }
    };
    ui_.Answer = Q(dest);

    const bool saved = RunBuild(Selections());

    {
        const std::lock_guard lock(gHook.Mutex);
        EXPECT_EQ(gHook.Fired, c.When == TWhen::whAtTheOpen);
        EXPECT_FALSE(gHook.BlockingFifoOpen) << "a FIFO was opened for reading without O_NONBLOCK";
        gHook.Armed = false;
    }
    const bool expectSaved = c.Doc.Remains == TRemains::rmSaved;
    EXPECT_EQ(saved, expectSaved);
    if (expectSaved) {
        std::vector<std::string> calls = CallsUpToTheSaveDialog();
        calls.push_back("RevealFile(" + dest + ")");
        EXPECT_EQ(ui_.Calls, calls);
        // Packed as the file is now, consistently: size, CRC and bytes.
        const TPackageView view = ReadPackageView(dest);
        EXPECT_EQ(view.Sha256.at("a.xls"), Sha256Sum(requestA_));
        EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scan_)));
    } else {
        EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                       "ShowMessage(" + std::string(c.Doc.Message) + ")",
                                                       "SetBusyIndicator(false)", "EnableCommands"}));
    }
    ExpectRemains(c.Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceFaultTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
