// Every way a build command can fail: the message the operator sees, the calls on the
// window in their order, and what is left behind (nothing temporary, an old file untouched).
#include "BuildCommandFixture.h"

#include "platform/posix/SysCalls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace zpack::test {
namespace {

// Failures injected through the system call seam.
std::string gRefusedPath;

int OpenRefusingOnePath(const char* path, int flags, mode_t mode)
{
    if (gRefusedPath == path) {
        errno = EACCES;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

ssize_t WriteNoSpace(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

std::string PathOf(int fd)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// The disk is full for the manifest only.
ssize_t WriteNoSpaceForTheManifest(int fd, const void* buffer, size_t count)
{
    const std::string path = PathOf(fd);
    if (path.size() >= 13 && path.compare(path.size() - 13, 13, "/FileList.xml") == 0) {
        errno = ENOSPC;
        return -1;
    }
    return RealSysCalls().write(fd, buffer, count);
}

ssize_t CopyNoSpace(int, off64_t*, int, off64_t*, size_t, unsigned)
{
    errno = ENOSPC;
    return -1;
}

int FsyncIoError(int)
{
    errno = EIO;
    return -1;
}

// The kernel reports a failed writeback once, to the first fsync after it: this fails the
// first flush of a file in one folder, and lets every later one succeed.
std::string gFlushFolder;
bool gFlushFailed = false;

int FsyncIoErrorOnceIn(int fd)
{
    if (!gFlushFailed && PathOf(fd).rfind(gFlushFolder, 0) == 0) {
        gFlushFailed = true;
        errno = EIO;
        return -1;
    }
    return RealSysCalls().fsync(fd);
}

int RenameIoError(const char*, const char*)
{
    errno = EIO;
    return -1;
}

// Damage done to the temporary archive between the worker's build and its check.
void FlipMiddleByte(const std::string& path)
{
    std::string bytes = ReadFile(path);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    WriteFile(path, bytes);
}

void CutInHalf(const std::string& path)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

class BuildFailureTest;

struct TFailureCase {
    const char* Name;
    void (*Arrange)(BuildFailureTest& test);
    // The calls on the window; {dest}, {archive} and {manifest} stand for this run's paths.
    std::vector<std::string> Calls;
    bool ArchiveError;
};

std::ostream& operator<<(std::ostream& out, const TFailureCase& c)
{
    return out << c.Name;
}

class BuildFailureTest : public BuildCommandFixture, public ::testing::WithParamInterface<TFailureCase> {
public:
    TBuildSelections selections_ = Selections();
    std::string dest_ = out_ + "package.zip";
    std::string archive_; // the temporary archive, when a hook saw it
    std::optional<TSysCallsOverride> seam_;
    std::optional<TNoWorkerThreads> threadStart_;

    void AnswerWithDest()
    {
        ui_.OnAsk = [this] { return dest_; };
    }

    std::string Expand(std::string text) const
    {
        const std::pair<const char*, std::string> names[] = {
            {"{dest}", dest_}, {"{archive}", archive_}, {"{manifest}", ManifestPath()}};
        for (const auto& [name, value] : names) {
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
                text.replace(at, std::strlen(name), value);
        }
        return text;
    }
};

// Calls of a command that copies the package after the save dialog, then ends with the
// given ones.
std::vector<std::string> AfterTheCopy(std::initializer_list<std::string> tail)
{
    std::vector<std::string> calls = BuildCommandFixture::CallsUpToTheSaveDialog();
    for (const std::string& call : BuildCommandFixture::CallsOfTheCopy())
        calls.push_back(call);
    calls.insert(calls.end(), tail);
    return calls;
}

const std::vector<std::string> kArchiveErrorCalls = {"DisableCommands", "SetBusyIndicator(true)",
                                                     "ShowMessage(Ошибка архивирования!)",
                                                     "SetBusyIndicator(false)", "EnableCommands"};

const TFailureCase kFailureCases[] = {
    // Validation: before the busy state, so the commands are never touched.
    {"EmptyScan", [](BuildFailureTest& t) { t.selections_.ScanPath.clear(); },
     {"ShowError(Нет файла скана документа!)"}, false},
    {"ScanIsAFolder", [](BuildFailureTest& t) { t.selections_.ScanPath = t.dir_ / "in"; },
     {"ShowError(Нет файла скана документа!)"}, false},
    {"EmptyScanAndNoRequests",
     [](BuildFailureTest& t) {
         t.selections_.ScanPath.clear();
         t.selections_.RequestPaths.clear();
     },
     {"ShowError(Нет файла скана документа!)"}, false},
    {"NoRequests", [](BuildFailureTest& t) { t.selections_.RequestPaths.clear(); },
     {"ShowError(Нет файлов заявок!)"}, false},
    {"RequestNameNotForWindows",
     [](BuildFailureTest& t) {
         WriteFile(t.dir_ / "in/q?.xls", "request");
         t.selections_.RequestPaths.push_back(t.dir_ / "in/q?.xls");
     },
     {"ShowError(Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!)"}, false},
    {"RequestNameNotUtf8",
     [](BuildFailureTest& t) {
         WriteFile(t.dir_ / "in/caf\xE9.xls", "request");
         t.selections_.RequestPaths.push_back(t.dir_ / "in/caf\xE9.xls");
     },
     {"ShowError(Недопустимое имя файла \"caf\\xE9.xls\": имя не в кодировке UTF-8!)"}, false},
    {"RequestNamesOneToWindows",
     [](BuildFailureTest& t) { t.selections_.RequestPaths.push_back(t.dir_ / "other/A.XLS"); },
     {"ShowError(Такой файл уже есть в списке файлов!)"}, false},
    // The selections come before anything of ours: here, a private folder that cannot be made.
    {"NoScanAndTmpdirNowhere",
     [](BuildFailureTest& t) {
         t.selections_.ScanPath.clear();
         t.tmpdir_.emplace("TMPDIR", t.dir_ / "nowhere/");
     },
     {"ShowError(Нет файла скана документа!)"}, false},

    // Assembly, on the worker: the busy bar runs from the first moment; the clean-up
    // enables the commands before the error, which is the hash unit's or the XML layer's.
    {"ScanUnreadable",
     [](BuildFailureTest& t) {
         gRefusedPath = t.scan_;
         t.seam_.emplace();
         SysCalls().open = OpenRefusingOnePath;
     },
     {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands",
      "ShowError(Permission denied)"},
     false},
    // The manifest is saved once the scan and the request files are packed.
    {"ManifestNotWritten",
     [](BuildFailureTest& t) {
         t.seam_.emplace();
         SysCalls().write = WriteNoSpaceForTheManifest;
     },
     {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands",
      "ShowError(Cannot write file \"{manifest}\". No space left on device)"},
     false},

    // The archive build: reported, then the command ends without offering the save.
    {"WorkerThreadNotStarted", [](BuildFailureTest& t) { t.threadStart_.emplace(); },
     kArchiveErrorCalls, true},
    // Gone once the worker has listed it, while the scan is packed.
    {"RequestVanishedBeforeTheArchive",
     [](BuildFailureTest& t) {
         t.ui_.Progress = true;
         t.ui_.OnProgress = [&t](const std::string& name, int, int) {
             if (name == "scan.pdf")
                 std::filesystem::remove(t.requestA_);
         };
     },
     kArchiveErrorCalls, true},
    // Gone before the worker opens it: the scan cannot be opened, as before anything is packed.
    {"ScanVanishedBeforeTheArchive",
     [](BuildFailureTest& t) { t.ui_.OnBusyShown = [&t] { std::filesystem::remove(t.scan_); }; },
     {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands",
      "ShowError(No such file or directory)"},
     false},
    // The package check between the build and the save catches what the build could not see.
    {"ArchiveDamagedBeforeTheCheck", [](BuildFailureTest& t) { t.command_.OnArchiveBuilt = FlipMiddleByte; },
     kArchiveErrorCalls, true},
    {"ArchiveCutBeforeTheCheck", [](BuildFailureTest& t) { t.command_.OnArchiveBuilt = CutInHalf; },
     kArchiveErrorCalls, true},
    {"ArchiveWriteFails",
     [](BuildFailureTest& t) {
         t.ui_.OnBusyShown = [&t] {
             t.seam_.emplace();
             SysCalls().write = WriteNoSpace;
         };
     },
     kArchiveErrorCalls, true},

    // Refused before anything is copied: no busy state, nothing to show in the file browser.
    {"SavedOverTheScan",
     [](BuildFailureTest& t) {
         t.dest_ = t.scan_;
         t.AnswerWithDest();
     },
     {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands", "AskSavePath",
      "ShowError(Пакет нельзя сохранить поверх файла, который в него входит: \"{dest}\"!)"},
     false},

    // The copy: the file browser is still asked, then the error is shown.
    {"TemporaryArchiveVanished",
     [](BuildFailureTest& t) {
         t.ui_.OnAsk = [&t] {
             t.archive_ = t.ArchivePath();
             std::filesystem::remove(t.archive_);
             return t.dest_;
         };
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Cannot open file \"{archive}\". No such file or directory)"}),
     false},
    {"DestinationFolderMissing",
     [](BuildFailureTest& t) {
         t.dest_ = t.out_ + "missing/package.zip";
         t.AnswerWithDest();
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Cannot create file \"{dest}\". No such file or directory)"}),
     false},
    {"DestinationIsAFolder",
     [](BuildFailureTest& t) {
         std::filesystem::create_directories(t.dest_);
         WriteFile(t.dest_ + "/kept", "kept");
         t.AnswerWithDest();
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Cannot create file \"{dest}\". Is a directory)"}), false},
    // The package is copied where the chosen folder lies on another file system than the
    // private folder; renamed into place, it is never written again.
    {"DiskFullDuringTheCopy",
     [](BuildFailureTest& t) {
         t.BuildOnAnotherFileSystem();
         WriteFile(t.dest_, "an older package");
         t.ui_.OnAsk = [&t] {
             t.seam_.emplace();
             // Full for the copy in the kernel and for the ordinary one alike.
             SysCalls().write = WriteNoSpace;
             SysCalls().copy_file_range = CopyNoSpace;
             return t.dest_;
         };
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Stream write error)"}), false},
    {"FlushFailsAfterTheCopy",
     [](BuildFailureTest& t) {
         t.BuildOnAnotherFileSystem();
         WriteFile(t.dest_, "an older package");
         t.ui_.OnAsk = [&t] {
             t.seam_.emplace();
             SysCalls().fsync = FsyncIoError;
             return t.dest_;
         };
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Stream write error)"}), false},
    // The flush before the rename into place fails: the older file stays.
    {"FlushFailsBeforeTheMove",
     [](BuildFailureTest& t) {
         WriteFile(t.dest_, "an older package");
         t.ui_.OnAsk = [&t] {
             t.seam_.emplace();
             SysCalls().fsync = FsyncIoError;
             return t.dest_;
         };
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Stream write error)"}), false},
    // A known destination (zpack-cli's): the package is written beside it and pushed to the
    // disk while it is checked. That flush fails; the commit's own one would not.
    {"KnownDestinationFlushFails",
     [](BuildFailureTest& t) {
         t.selections_.OutputPath = t.dest_;
         WriteFile(t.dest_, "an older package");
         gFlushFolder = t.out_;
         gFlushFailed = false;
         t.seam_.emplace();
         SysCalls().fsync = FsyncIoErrorOnceIn;
     },
     {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands",
      "ShowError(Stream write error)"},
     false},
    // The commit runs apart from the copy and its flush: its failure is reported the same way.
    {"RenameFailsAtTheCommit",
     [](BuildFailureTest& t) {
         WriteFile(t.dest_, "an older package");
         t.ui_.OnAsk = [&t] {
             t.seam_.emplace();
             SysCalls().rename = RenameIoError;
             return t.dest_;
         };
     },
     AfterTheCopy({"RevealFile({dest})", "ShowError(Cannot create file \"{dest}\". Input/output error)"}), false},
};

// What the output folder holds: names and, for files, their content.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        files[path] = entry.is_regular_file() ? ReadFile(path) : std::string("<folder>");
    }
    return files;
}

TEST_P(BuildFailureTest, EndsWithTheRightMessageAndLeavesNothingBehind)
{
    GetParam().Arrange(*this);
    const auto before = Snapshot(out_);
    const bool saved = RunBuild(selections_);
    seam_.reset();
    threadStart_.reset();

    EXPECT_FALSE(saved);
    std::vector<std::string> expected;
    for (const std::string& call : GetParam().Calls)
        expected.push_back(Expand(call));
    EXPECT_EQ(ui_.Calls, expected);
    EXPECT_EQ(command_.ArchiveErrorText(), GetParam().ArchiveError ? "Ошибка архивирования!" : "");
    EXPECT_EQ(command_.SavedPath(), "");
    // No partial package, no temporary file beside it; a file that was there is untouched.
    EXPECT_EQ(Snapshot(out_), before);
    ExpectCleanEnd(false);
}

TEST_F(BuildCommandFixture, APrivateFolderThatCannotBeMadeEndsTheCommandBeforeAnyStep)
{
    const std::string base = dir_ / "missing/";
    const TEnvOverride tmpdir("TMPDIR", base);
    EXPECT_FALSE(RunBuild(Selections()));
    EXPECT_EQ(ui_.Calls, std::vector<std::string>{"ShowError(Cannot create folder \"" + base +
                                                  "zpack-build-XXXXXX\". No such file or directory)"});
    EXPECT_EQ(command_.BuildFolder(), "");
    EXPECT_FALSE(command_.Busy());
    EXPECT_FALSE(command_.Running());
    EXPECT_EQ(finished_, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Rows, BuildFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
