// The build command: from the operator's selections to the saved package, with the archive
// built and checked, and then saved to the chosen path, on worker threads.
//
// Plain C++. The window and zpack-cli each implement IBuildUi; TBuildCommand drives every
// step through it and never opens anything itself. Paths and texts are UTF-8, or the bytes
// the file system gave.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace zpack {

class TWorkerEnd;

inline constexpr const char* kArchiveError = "Ошибка архивирования!";
// What zpack-cli adds to the archive error when a file changed while it was read; the path
// follows.
inline constexpr const char* kFileChangedWhileRead = "Файл изменился, пока его читали: ";

// What the save dialog is given.
struct TSaveDialogSettings {
    std::string Filter = "ZIP files (*.zip)";
    std::string DefaultSuffix = "zip";
    std::string ProposedName;      // DefaultPackageName(): "Заявка_DD.MM.YYYY HH#NN#SS.zip"
    bool ConfirmOverwrite = false; // no question before replacing a file (DontConfirmOverwrite)
};

// What the operator sees and answers. Called on the thread that runs the command, except
// ItemProgress.
class IBuildUi {
public:
    virtual ~IBuildUi() = default;
    // A plain message box with OK; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The error box for an error that ended the command (see ErrorBoxText).
    virtual void ShowError(const std::string& text) = 0;
    // The save dialog; the chosen path, or empty when cancelled.
    virtual std::string AskSavePath(const TSaveDialogSettings& settings) = 0;
    // The busy bar and the wait pointer, shown only while a worker runs: the archive build,
    // and later the save of the package to the chosen path. The commands are disabled around
    // each.
    virtual void SetBusyIndicator(bool visible) = 0;
    virtual void DisableCommands() = 0;
    virtual void EnableCommands() = 0;
    // Returns once end has ended; called on the command's thread while a worker runs. The
    // default blocks. A face with an event loop keeps it running meanwhile, and learns of the
    // end through end.OnEnd.
    virtual void WaitForWorker(TWorkerEnd& end);
    // Progress of the archive build, called on the WORKER thread, and only when
    // WantsProgress() (asked once before the worker starts) is true.
    virtual bool WantsProgress() const { return false; }
    virtual void ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent);
    // Shows a saved package in the file browser: ShowFileInFolder(path) by default. Called
    // once the save has ended and the commands are back, also after a failed save (nothing
    // is shown when no file exists at path), not after a save the operator stopped. Must not
    // throw.
    virtual void RevealFile(const std::string& path);
};

// The operator's selections, as the window holds them.
struct TBuildSelections {
    std::string ScanPath;
    std::vector<std::string> RequestPaths;
    int TabIndex = -1;
    // Where the package goes when it is known before the build (zpack-cli): then it is built
    // in a temporary file in that folder and put in place there once it has passed the
    // package check, and no save dialog is shown. Empty: the save dialog asks afterwards.
    std::string OutputPath;
};

class TBuildCommand {
public:
    explicit TBuildCommand(IBuildUi& ui);
    // Never while Running().
    ~TBuildCommand();
    TBuildCommand(const TBuildCommand&) = delete;
    TBuildCommand& operator=(const TBuildCommand&) = delete;

    // The whole command; returns true when the package was saved. An error that ends the
    // command is shown through ui.ShowError after the clean-up and not rethrown. Returns
    // false at once when called while Running().
    bool Run(const TBuildSelections& selections);

    // Inside Run: from the first step until the clean-up has run and its error is shown.
    bool Running() const { return running_; }
    // The busy flag: raised after validation, lowered when the archive worker has ended and
    // again by the clean-up.
    bool Busy() const { return busy_; }
    // The window lowers the flag when it is created and when the tab changes.
    void LowerBusyFlag() { busy_ = false; }
    // Asks the running command to stop; Run then ends like a failed command (clean-up) but
    // shows nothing. While the archive is built, the worker's next progress step aborts it,
    // and no save dialog is offered. While the package is saved to the chosen path, the copy
    // stops at its next step, and the chosen path stays as it was when the request comes
    // before the copy and its flush to the disk have ended (a question box open on this thread
    // holds that end back until it is answered). The commit that follows, a rename, is not
    // stopped: the package then counts as saved. Callable from any thread while Run runs;
    // forgotten when the next Run starts.
    void RequestCancel() { cancel_.request_stop(); }
    bool CancelRequested() const { return cancel_.stop_requested(); }
    // Empty, or kArchiveError once the archive worker reported a failed build; cleared at
    // the entry into the busy state.
    const std::string& ArchiveErrorText() const { return archiveErrorText_; }
    // The file that changed while the last archive build read it, empty when none did.
    const std::string& ChangedFile() const { return changedFile_; }
    // The package saved by the last Run, empty when it saved none.
    const std::string& SavedPath() const { return savedPath_; }
    // The private folder of the last Run, which held its temporary files (gone once Run
    // has returned); empty before the first Run.
    const std::string& BuildFolder() const { return buildFolder_; }

    // The threads that deflate each item of the archive: 0 (the default) one per core.
    void SetDeflateThreads(std::int32_t threads) { deflateThreads_ = threads; }
    // Test seam: runs on the worker thread between building the temporary archive and
    // checking it (not when the package is built at its known destination).
    std::function<void(const std::string& archivePath)> OnArchiveBuilt;
    // Runs once Run has ended, its error shown: saved says whether a package was saved.
    std::function<void(bool saved)> OnFinished;

private:
    struct TRunState;

    void EnterBusyState(TRunState& state);
    void BuildArchive(TRunState& state);
    bool SavePackage(TRunState& state);
    void SaveToChosenPath(TRunState& state, const std::string& chosenPath);
    // RunOnWorkerThread with this command's stop token and the face's wait.
    template <typename Job>
    auto OnWorker(Job&& job);

    IBuildUi& ui_;
    bool running_ = false;
    bool busy_ = false;
    std::string archiveErrorText_;
    std::string changedFile_;
    std::string savedPath_;
    std::string buildFolder_;
    std::stop_source cancel_;
    std::int32_t deflateThreads_ = 0;
};

// The text of the error box for an error's message: a full stop is appended when the last
// character sorts after "." (so "...!" stays as it is). Compares code points: a message
// that ends in a letter of any script gets one.
std::string ErrorBoxText(const std::string& message);

} // namespace zpack
