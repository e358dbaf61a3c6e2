// A recording stand-in for the window and the fixture that drives the build command with it.
#pragma once

#include "BuildRunTestSupport.h"

#include "package/BuildCommand.h"
#include "support/TestSupport.h"

#include <QThread>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zpack::test {

// Records every call as a line such as "DisableCommands" or "ShowError(<text>)" and answers
// the save dialog with Answer, or with OnAsk when set.
class TFakeBuildUi : public IBuildUi {
public:
    void ShowMessage(const QString& text) override { Record("ShowMessage(" + text + ")"); }
    void ShowError(const QString& text) override { Record("ShowError(" + text + ")"); }
    QString AskSavePath(const TSaveDialogSettings& settings) override;
    void SetBusyIndicator(bool visible) override;
    void DisableCommands() override { Record("DisableCommands"); }
    void EnableCommands() override { Record("EnableCommands"); }
    bool WantsProgress() const override { return Progress; }
    void ItemProgress(const QString& archiveName, int itemPercent, int totalPercent) override;
    void RevealFile(const QString& path) override { Record("RevealFile(" + path + ")"); }

    // Answers and hooks.
    QString Answer;
    std::function<QString()> OnAsk;       // replaces Answer when set
    std::function<void()> OnBusyShown;    // runs when the busy bar appears, before the worker starts
    std::function<void(const std::string& call)> OnCall; // runs after each call has been recorded
    // Runs on the worker thread after each progress call has been recorded.
    std::function<void(const QString& archiveName, int itemPercent, int totalPercent)> OnProgress;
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
    void Record(const QString& call)
    {
        Calls.push_back(call.toStdString());
        if (OnCall)
            OnCall(Calls.back());
    }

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
    // Runs the command; its Finished signals are collected in finished_.
    bool RunBuild(const TBuildSelections& selections);

    // The temporary files of the running command (valid inside the UI hooks).
    std::string BuildFolder() const;
    std::vector<std::string> BuildFolderNames() const;
    std::string ArchivePath() const;
    std::string ManifestPath() const { return BuildFolder() + "FileList.xml"; }

    // The calls a successful build makes up to the save dialog.
    static std::vector<std::string> CallsUpToTheSaveDialog();
    // The calls around the copy to the chosen path, which runs off the thread like the build.
    static std::vector<std::string> CallsOfTheCopy();
    // The calls of a command that copies the package to dest and reveals it, then shows error
    // unless it is empty.
    static std::vector<std::string> CallsOfASave(const std::string& dest, const std::string& error = {});

    // Checks what every command leaves: the flags down, nothing temporary left, the
    // commands enabled as often as disabled and last, Finished emitted once.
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
};

QString Q(const std::string& text);

// Puts back how the worker's thread is started (TZipThread::OnStartThread) when it ends.
class TThreadStartOverride {
public:
    TThreadStartOverride();
    ~TThreadStartOverride();
    TThreadStartOverride(const TThreadStartOverride&) = delete;
    TThreadStartOverride& operator=(const TThreadStartOverride&) = delete;

private:
    void (*saved_)(QThread&);
};

} // namespace zpack::test
