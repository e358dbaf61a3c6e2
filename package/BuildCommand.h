// The build command: from the operator's selections to the saved package, with the archive
// built, and then copied to the chosen path, on worker threads while the calling thread keeps
// processing events.
//
// Qt Core only. The window and zpack-cli each implement IBuildUi; TBuildCommand drives
// every step through it and never opens anything itself.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class QEventLoop;

namespace zpack {

inline constexpr const char* kArchiveError = "Ошибка архивирования!";

// What the save dialog is given.
struct TSaveDialogSettings {
    QString Filter = QStringLiteral("ZIP files (*.zip)");
    QString DefaultSuffix = QStringLiteral("zip");
    QString ProposedName;          // DefaultPackageName(): "Заявка_DD.MM.YYYY HH#NN#SS.zip"
    bool ConfirmOverwrite = false; // no question before replacing a file (DontConfirmOverwrite)
};

// What the operator sees and answers. Called on the thread that runs the command (the
// window thread), except ItemProgress.
class IBuildUi {
public:
    virtual ~IBuildUi() = default;
    // A plain message box with OK; returns when it is closed.
    virtual void ShowMessage(const QString& text) = 0;
    // The error box for an error that ended the command (see ErrorBoxText).
    virtual void ShowError(const QString& text) = 0;
    // The save dialog; the chosen path, or empty when cancelled.
    virtual QString AskSavePath(const TSaveDialogSettings& settings) = 0;
    // The busy bar and the wait pointer, shown only while a worker runs: the archive build,
    // and later the copy of the package to the chosen path. The commands are disabled around
    // each.
    virtual void SetBusyIndicator(bool visible) = 0;
    virtual void DisableCommands() = 0;
    virtual void EnableCommands() = 0;
    // Progress of the archive build, called on the WORKER thread, and only when
    // WantsProgress() (asked once before the worker starts) is true.
    virtual bool WantsProgress() const { return false; }
    virtual void ItemProgress(const QString& archiveName, int itemPercent, int totalPercent)
    {
        Q_UNUSED(archiveName);
        Q_UNUSED(itemPercent);
        Q_UNUSED(totalPercent);
    }
    // Shows a saved package in the file browser: ShowFileInFolder(path) by default. Called
    // once the copy has ended and the commands are back, also after a failed copy (nothing is
    // shown when no file exists at path), not after a copy the operator stopped. Must not
    // throw.
    virtual void RevealFile(const QString& path);
};

// The operator's selections, as the window holds them.
struct TBuildSelections {
    QString ScanPath;
    QStringList RequestPaths;
    int TabIndex = -1;
};

class TZipThread;

class TBuildCommand : public QObject {
    Q_OBJECT
public:
    explicit TBuildCommand(IBuildUi& ui, QObject* parent = nullptr);
    // Never while Running().
    ~TBuildCommand() override;

    // The whole command; returns true when the package was saved. An error that ends the
    // command is shown through ui.ShowError after the clean-up and not rethrown. Returns
    // false at once when called while Running().
    bool Run(const TBuildSelections& selections);

    // Inside Run: from the first step until the clean-up has run and its error is shown.
    bool Running() const { return running_; }
    // The busy flag: raised after validation, lowered when the worker signals completion
    // and again by the clean-up.
    bool Busy() const { return busy_; }
    // The window lowers the flag when it is created and when the tab changes.
    void LowerBusyFlag() { busy_ = false; }
    // Asks the running command to stop; Run then ends like a failed command (clean-up) but
    // shows nothing. While the archive is built, the worker's next progress step aborts it,
    // and no save dialog is offered. While the package is copied to the chosen path, the copy
    // stops at its next step, and the chosen path stays as it was when the request comes
    // before the copy and its flush to the disk have ended (a question box open on this thread
    // holds that end back until it is answered). The commit that follows, a rename, is not
    // stopped: the package then counts as saved. Callable from any thread; cleared when Run
    // starts.
    void RequestCancel() { cancelRequested_ = true; }
    bool CancelRequested() const { return cancelRequested_; }
    // Empty, or kArchiveError once the worker reported a failed build; cleared at the entry
    // into the busy state.
    QString ArchiveErrorText() const { return archiveErrorText_; }
    // The package saved by the last Run, empty when it saved none.
    QString SavedPath() const { return savedPath_; }
    // The private folder of the last Run, which held its temporary files (gone once Run
    // has returned); empty before the first Run.
    QString BuildFolder() const { return buildFolder_; }

    // The threads that deflate each item of the archive: 0 (the default) one per core.
    void SetDeflateThreads(std::int32_t threads) { deflateThreads_ = threads; }
    // Test seam: handed to the worker, which runs it on its own thread between building the
    // temporary archive and checking it.
    std::function<void(const std::string& archivePath)> OnArchiveBuilt;
    // Test seam: runs just before each thread of the copy to the chosen path is started; a
    // std::system_error thrown from it acts out a system that makes no more threads.
    std::function<void()> OnStartSaveThread;

    // Run on the window thread by the worker (TZipThread) and nowhere else.
    void SignalArchiveError();
    void SignalDone();

signals:
    // Emitted once the clean-up has run and its error, if any, has been shown.
    void Finished(bool saved);

private:
    struct TRunState;

    void EnterBusyState(TRunState& state);
    void BuildArchive(TRunState& state);
    void WaitForWorker();
    // Ends WaitForWorker: run on this thread once a worker has said its last word.
    void EndWait();
    bool SavePackage(TRunState& state);
    void CopyPackage(TRunState& state, const std::string& chosenPath);
    // Runs job on a thread of its own, this thread meanwhile processing events in
    // WaitForWorker, and returns what the job threw. Where no thread can be had, the job runs
    // on this thread instead.
    std::exception_ptr RunOffThread(const std::function<void()>& job);

    IBuildUi& ui_;
    bool running_ = false;
    bool busy_ = false;
    QString archiveErrorText_;
    QString savedPath_;
    QString buildFolder_;
    std::atomic_bool cancelRequested_ = false;
    TRunState* state_ = nullptr;     // the state of the Run in progress
    QEventLoop* waitLoop_ = nullptr; // the nested loop of WaitForWorker, while it runs
    std::int32_t deflateThreads_ = 0;
};

// The text of the error box for an error's message: a full stop is appended when the last
// character sorts after "." (so "...!" stays as it is).
QString ErrorBoxText(const QString& message);

} // namespace zpack
