// A recording stand-in for the window and the fixture that drives the build command with it.
#pragma once

#include "BuildRunTestSupport.h"

#include "package/BuildCommand.h"
#include "support/TestSupport.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zpack::test {

// Records every call as a line such as "DisableCommands" or "ShowError(<text>)" and answers
// the save dialog with Answer, or with OnAsk when set.
class TFakeBuildUi : public IBuildUi {
public:
    void ShowMessage(const std::string& text) override { Record("ShowMessage(" + text + ")"); }
    void ShowError(const std::string& text) override { Record("ShowError(" + text + ")"); }
    std::string AskSavePath(const TSaveDialogSettings& settings) override;
    void SetBusyIndicator(bool visible) override;
    void DisableCommands() override { Record("DisableCommands"); }
    void EnableCommands() override { Record("EnableCommands"); }
    void WaitForWorker(TWorkerEnd& end) override;
    bool WantsProgress() const override { return Progress; }
    void ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent) override;
    void RevealFile(const std::string& path) override { Record("RevealFile(" + path + ")"); }

    // Answers and hooks.
    std::string Answer;
    std::function<std::string()> OnAsk;    // replaces Answer when set
    std::function<void()> OnBusyShown;     // runs when the busy bar appears, before the worker starts
    std::function<void(const std::string& call)> OnCall; // runs after each call has been recorded
    // Runs on the command's thread at the start of each wait for a worker, as a window's
    // event loop would run what comes meanwhile.
    std::function<void()> WhileWaiting;
    // Runs on the worker thread after each progress call has been recorded.
    std::function<void(const std::string& archiveName, int itemPercent, int totalPercent)> OnProgress;
    bool Progress = false;

    // What was seen.
    std::vector<std::string> Calls;
    std::optional<TSaveDialogSettings> Settings;

    struct TProgressCall {
        std::string Name;
        int ItemPercent = 0;
        int TotalPercent = 0;
        bool OnMainThread = false;
    };
    std::vector<TProgressCall> ProgressCalls() const;

private:
    void Record(const std::string& call)
    {
        Calls.push_back(call);
        if (OnCall)
            OnCall(Calls.back());
    }

    std::thread::id commandThread_ = std::this_thread::get_id();
    mutable std::mutex progressMutex_;
    std::vector<TProgressCall> progressCalls_;
};

// A scan document and two request files in a test folder, the command's private folders
// kept under a folder of the test's own (through TMPDIR), and the command itself.
// Public, so that the rows of a case table can arrange a run.
class BuildCommandFixture : public ::testing::Test {
public:
    BuildCommandFixture();

    TBuildSelections Selections() const;
    // Runs the command; its ends are collected in finished_.
    bool RunBuild(const TBuildSelections& selections);

    // The temporary files of the running command (valid inside the UI hooks).
    std::string BuildFolder() const;
    std::vector<std::string> BuildFolderNames() const;
    std::string ArchivePath() const;
    std::string ManifestPath() const { return BuildFolder() + "FileList.xml"; }
    // Puts the command's private folders on another file system than the test folder (a
    // folder of /dev/shm), so that the save copies the package rather than renaming it.
    void BuildOnAnotherFileSystem();

    // The calls a successful build makes up to the save dialog.
    static std::vector<std::string> CallsUpToTheSaveDialog();
    // The calls around the save to the chosen path, which runs off the thread like the build.
    static std::vector<std::string> CallsOfTheCopy();
    // The calls of a command that saves the package to dest and reveals it, then shows error
    // unless it is empty.
    static std::vector<std::string> CallsOfASave(const std::string& dest, const std::string& error = {});

    // Checks what every command leaves: the flags down, nothing temporary left, the
    // commands enabled as often as disabled and last, the end reported once.
    void ExpectCleanEnd(bool saved) const;

    TTestDir dir_;
    std::string temp_ = dir_ / "tmp/";
    std::optional<TEnvOverride> tmpdir_;
    std::string scan_ = dir_ / "in/scan.pdf";
    std::string requestA_ = dir_ / "in/a.xls";
    std::string requestB_ = dir_ / "in/b.xls";
    std::string out_ = dir_ / "out/";
    TFakeBuildUi ui_;
    TBuildCommand command_{ui_};
    std::vector<bool> finished_;
    std::optional<TTempFolder> otherFileSystem_;
};

} // namespace zpack::test
