// The build command as the window runs it: the command's face (IBuildUi) in the window's
// terms, all in this one place.
#pragma once

#include "package/BuildCommand.h"

#include <QObject>
#include <QString>

#include <functional>

class QEventLoop;

namespace zpack {

class TForm1;

// Turns the command's calls into the window's (UTF-8 bytes into QString and back, byte for
// byte as NativePath carries them), and waits for a worker in a nested event loop on the
// window's thread, which the worker's end wakes with an event posted to it.
class TWindowBuildCommand : public QObject, private IBuildUi {
public:
    explicit TWindowBuildCommand(TForm1& form);

    // The whole command; see TBuildCommand::Run. The window's error box shows its error.
    bool Run(const TBuildSelections& selections) { return command_.Run(selections); }

    bool Running() const { return command_.Running(); }
    bool Busy() const { return command_.Busy(); }
    void LowerBusyFlag() { command_.LowerBusyFlag(); }
    void RequestCancel() { command_.RequestCancel(); }
    bool CancelRequested() const { return command_.CancelRequested(); }
    QString ArchiveErrorText() const;
    QString SavedPath() const;
    QString BuildFolder() const;
    // Runs once the command has ended, its error shown.
    std::function<void(bool saved)> OnFinished;

private:
    // IBuildUi
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::string AskSavePath(const TSaveDialogSettings& settings) override;
    void SetBusyIndicator(bool visible) override;
    void DisableCommands() override;
    void EnableCommands() override;
    void WaitForWorker(TWorkerEnd& end) override;
    bool WantsProgress() const override { return true; }
    void ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent) override;
    void RevealFile(const std::string& path) override;

    TForm1& form_;
    TBuildCommand command_;
    QEventLoop* waitLoop_ = nullptr; // the nested loop of WaitForWorker, while it runs
};

} // namespace zpack
