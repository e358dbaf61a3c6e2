// The operator's files change under the build: after the selections are checked, before the
// worker lists and reads them, at the very moment the worker opens them, and while the scan is
// read. The headless command with a recording stand-in for the window; the system call seam
// reaches the moment of the open and the reads.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace zpack::test {
namespace {

enum class TChange { chVanish, chShrink, chGrow, chRewrite, chUnreadable, chFifo, chReadFails, chRewriteWhileRead };
enum class TWhen {
    whBeforeTheWorker, // after the selections are checked, before the worker lists the files
    whAtTheOpen, // when the worker first opens the file (the scan: to see that it opens; a
                 // request file: for its data), or, for chReadFails and chRewriteWhileRead,
                 // once part of it was read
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
     {"a request file is deleted after the selections are checked, before the worker lists it: left out, as a "
      "file gone before the build",
      "", TRemains::rmSavedWithout},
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
     {"a request file shrinks after the selections are checked, before the worker lists it (the manifest "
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
    {"ScanRewrittenBeforeTheWorker",
     {"the scan is rewritten (same size, other bytes) after the selections are checked: its digest is taken from "
      "the bytes packed, so the manifest describes the new bytes",
      "", TRemains::rmSaved},
     true,
     TChange::chRewrite,
     TWhen::whBeforeTheWorker},
    {"ScanRewrittenAtTheOpen",
     {"the scan is rewritten (same size) just before the worker opens it (packed and hashed as it is then)", "",
      TRemains::rmSaved},
     true,
     TChange::chRewrite,
     TWhen::whAtTheOpen},
    {"ScanGrowsBeforeTheWorker",
     {"the scan grows after the selections are checked (packed and hashed as it is then)", "", TRemains::rmSaved},
     true,
     TChange::chGrow,
     TWhen::whBeforeTheWorker},
    {"ScanShrinksAtTheOpen",
     {"the scan shrinks just before the worker opens it (packed and hashed as it is then)", "", TRemains::rmSaved},
     true,
     TChange::chShrink,
     TWhen::whAtTheOpen},
    {"ScanVanishesAtTheOpen",
     {"the scan is deleted just before the worker opens it: the hash unit's error for the file, in the error box",
      "No such file or directory", TRemains::rmOldKept},
     true,
     TChange::chVanish,
     TWhen::whAtTheOpen},
    {"ScanUnreadableAtTheOpen",
     {"the scan cannot be opened (EACCES): the hash unit's error, as before anything is packed",
      "Permission denied", TRemains::rmOldKept},
     true,
     TChange::chUnreadable,
     TWhen::whAtTheOpen},
    {"ScanReadFailsHalfWay",
     {"a read of the scan fails (EIO) once part of it is packed", kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chReadFails,
     TWhen::whAtTheOpen},
    // As GNU tar's "file changed as we read it": the bytes packed would be half the old
    // file, half the new one, a version that never existed on disk.
    {"ScanRewrittenWhileRead",
     {"the scan is rewritten (same size, other bytes) while the writer reads it: the size and times of the open "
      "file differ after its last read from those before its first; zpack-cli also names the file",
      kArchiveError, TRemains::rmOldKept},
     true,
     TChange::chRewriteWhileRead,
     TWhen::whAtTheOpen},
    {"RequestRewrittenWhileRead",
     {"a request file is rewritten while the writer reads it", kArchiveError, TRemains::rmOldKept},
     false,
     TChange::chRewriteWhileRead,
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
    // chReadFails: bytes of the file read so far, and whether a read was failed.
    std::int64_t BytesRead = 0;
    bool ReadFailed = false;
    // chRewriteWhileRead: the file was rewritten after a first read.
    bool Rewritten = false;
} gHook;

// A read fails once this much of the file has been read.
constexpr std::int64_t kReadFailsAfter = 64 * 1024;

std::string PathOf(int fd)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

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
    case TChange::chReadFails:
    case TChange::chRewriteWhileRead:
        break; // the seam refuses the open, or acts at a later read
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

ssize_t ReadWithFailure(int fd, void* buffer, size_t count)
{
    {
        const std::lock_guard lock(gHook.Mutex);
        if (gHook.Fired && gHook.Change == TChange::chRewriteWhileRead && !gHook.Rewritten &&
            PathOf(fd) == gHook.Path) {
            const ssize_t done = RealSysCalls().read(fd, buffer, count);
            if (done > 0) {
                gHook.Rewritten = true;
                ApplyChange(gHook.Path, TChange::chRewrite);
            }
            return done;
        }
        if (gHook.Fired && gHook.Change == TChange::chReadFails && PathOf(fd) == gHook.Path) {
            if (gHook.BytesRead >= kReadFailsAfter) {
                gHook.ReadFailed = true;
                errno = EIO;
                return -1;
            }
            const ssize_t done = RealSysCalls().read(fd, buffer, count);
            if (done > 0)
                gHook.BytesRead += done;
            return done;
        }
    }
    return RealSysCalls().read(fd, buffer, count);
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
        gHook.BytesRead = 0;
        gHook.ReadFailed = false;
        gHook.Rewritten = false;
    }
    TSysCallsOverride seam;
    SysCalls().open = OpenWithChange;
    SysCalls().read = ReadWithFailure;
    // The first time the busy bar appears: before the archive worker (it appears again for
    // the copy to the chosen path).
    ui_.OnBusyShown = [&, first = true]() mutable {
        if (!std::exchange(first, false))
            return;
        if (c.When == TWhen::whBeforeTheWorker) {
            ApplyChange(target, c.Change);
        } else {
            const std::lock_guard lock(gHook.Mutex);
            gHook.Armed = true;
        }
    };
    ui_.Answer = dest;

    const bool saved = RunBuild(Selections());

    {
        const std::lock_guard lock(gHook.Mutex);
        EXPECT_EQ(gHook.Fired, c.When == TWhen::whAtTheOpen);
        EXPECT_FALSE(gHook.BlockingFifoOpen) << "a FIFO was opened for reading without O_NONBLOCK";
        EXPECT_EQ(gHook.ReadFailed, c.Change == TChange::chReadFails);
        EXPECT_EQ(gHook.Rewritten, c.Change == TChange::chRewriteWhileRead);
        gHook.Armed = false;
    }
    const bool expectSaved = c.Doc.Remains == TRemains::rmSaved || c.Doc.Remains == TRemains::rmSavedWithout;
    EXPECT_EQ(saved, expectSaved);
    const std::string message = c.Doc.Message;
    if (expectSaved) {
        EXPECT_EQ(ui_.Calls, CallsOfASave(dest));
        // Packed as the files are now, consistently: size, CRC and bytes, and the scan's
        // digest in the manifest is that of the bytes packed.
        const TPackageView view = ReadPackageView(dest);
        if (c.Doc.Remains == TRemains::rmSavedWithout) {
            EXPECT_EQ(view.Names, (std::vector<std::string>{"scan.pdf", "b.xls", "FileList.xml"}));
            EXPECT_EQ(view.ManifestFiles, std::vector<std::string>{"b.xls"});
        } else {
            EXPECT_EQ(view.Sha256.at("a.xls"), Sha256Sum(requestA_));
        }
        EXPECT_EQ(view.Sha256.at("scan.pdf"), Sha256Sum(scan_));
        EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scan_)));
    } else if (message == kArchiveError) {
        EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                       "ShowMessage(" + message + ")", "SetBusyIndicator(false)",
                                                       "EnableCommands"}));
    } else {
        // An error that ends the command: in the error box, once the commands are back.
        EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                       "SetBusyIndicator(false)", "EnableCommands",
                                                       "ShowError(" + message + ")"}));
    }
    // Only a file that changed while it was read is named as such.
    EXPECT_EQ(command_.ChangedFile(), c.Change == TChange::chRewriteWhileRead ? target : std::string());
    ExpectRemains(c.Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceFaultTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
