// The build command's face on a terminal: messages on standard error, the destination given
// by --output, a progress bar when standard error is a terminal.
#pragma once

#include "package/BuildCommand.h"

#include <string>

namespace zpack {

class TConsoleUi : public IBuildUi {
public:
    TConsoleUi(bool reveal, bool progressBar);

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    // Never asked: zpack-cli gives the command its destination before the build.
    std::string AskSavePath(const TSaveDialogSettings&) override { return {}; }
    void SetBusyIndicator(bool visible) override;
    void DisableCommands() override {}
    void EnableCommands() override {}
    bool WantsProgress() const override { return progressBar_; }
    void ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent) override;
    void RevealFile(const std::string& path) override;

private:
    bool reveal_;
    bool progressBar_;
    // Touched by ItemProgress on the worker thread, then by SetBusyIndicator(false) once the
    // worker has been joined, never at the same time.
    bool barShown_ = false;
    std::string lastName_;
    int lastPercent_ = -1;
};

// One line of the progress bar: "[#####-----]  50% name", without line control.
std::string ProgressLine(const std::string& archiveName, int totalPercent);

// Writes text, as its bytes, and a line break to standard error.
void PrintError(const std::string& text);

// Back to the start of the line and clear it, so a shorter line leaves no tail.
inline constexpr const char* kClearLine = "\r\x1b[K";

} // namespace zpack
