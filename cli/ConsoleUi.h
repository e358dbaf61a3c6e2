// The build command's face on a terminal: messages on standard error, the save dialog
// answered by --output, a progress bar when standard error is a terminal.
#pragma once

#include "package/BuildCommand.h"

#include <QString>

namespace zpack {

class TConsoleUi : public IBuildUi {
public:
    TConsoleUi(QString outputPath, bool reveal, bool progressBar);

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    QString AskSavePath(const TSaveDialogSettings& settings) override;
    void SetBusyIndicator(bool visible) override;
    void DisableCommands() override {}
    void EnableCommands() override {}
    bool WantsProgress() const override { return progressBar_; }
    void ItemProgress(const QString& archiveName, int itemPercent, int totalPercent) override;
    void RevealFile(const QString& path) override;

private:
    QString outputPath_;
    bool reveal_;
    bool progressBar_;
    // Touched by ItemProgress on the worker thread, then by SetBusyIndicator(false) once the
    // worker has signalled completion, never at the same time.
    bool barShown_ = false;
    QString lastName_;
    int lastPercent_ = -1;
};

// One line of the progress bar: "[#####-----]  50% name", without line control.
QString ProgressLine(const QString& archiveName, int totalPercent);

// Writes text and a line break to standard error.
void PrintError(const QString& text);

} // namespace zpack
