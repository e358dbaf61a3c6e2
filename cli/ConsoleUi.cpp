/*
 * Writes the build's messages and its progress bar to standard error. Progress reports redraw one
 * line in place, and the last name and percentage are kept to skip repeats. Hiding the busy
 * indicator erases that line; messages do not erase it themselves, so the indicator has to be
 * hidden before one is shown.
 */
#include "cli/ConsoleUi.h"

#include <algorithm>
#include <cstdio>

namespace zpack {

namespace {

constexpr int kBarWidth = 30;

void WriteError(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void PrintError(const std::string& text)
{
    WriteError(text + '\n');
}

std::string ProgressLine(const std::string& archiveName, int totalPercent)
{
    const int percent = std::clamp(totalPercent, 0, 100);
    // Rounds down, so 50 fills 15 of the 30 cells, 99 fills 29, and the bar is full only at 100.
    const int filled = percent * kBarWidth / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d", percent);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + number + "% " + archiveName;
}

TConsoleUi::TConsoleUi(bool reveal, bool progressBar) : reveal_(reveal), progressBar_(progressBar)
{
}

void TConsoleUi::ShowMessage(const std::string& text)
{
    PrintError(text);
}

void TConsoleUi::ShowError(const std::string& text)
{
    PrintError(ErrorBoxText(text));
}

void TConsoleUi::SetBusyIndicator(bool visible)
{
    // Without a drawn bar nothing is written, which keeps the control sequence out of redirected
    // output.
    if (!visible && barShown_) {
        WriteError(kClearLine);
        barShown_ = false;
    }
}

void TConsoleUi::ItemProgress(const std::string& archiveName, int, int totalPercent)
{
    // The writer reports every block; redraw only what a reader can see change.
    if (archiveName == lastName_ && totalPercent == lastPercent_)
        return;
    lastName_ = archiveName;
    lastPercent_ = totalPercent;
    WriteError(kClearLine + ProgressLine(archiveName, totalPercent));
    barShown_ = true;
}

void TConsoleUi::RevealFile(const std::string& path)
{
    if (reveal_)
        IBuildUi::RevealFile(path);
}

} // namespace zpack
