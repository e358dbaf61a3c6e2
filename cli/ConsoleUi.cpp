#include "cli/ConsoleUi.h"

#include "package/NativePath.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace zpack {

namespace {

constexpr int kBarWidth = 30;
// Back to the start of the line and clear it, so a shorter line leaves no tail.
constexpr const char* kClearLine = "\r\x1b[K";

} // namespace

void PrintError(const QString& text)
{
    // A path in the text goes out as the bytes of the file's name.
    const std::string bytes = ToNativePath(text) + '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

QString ProgressLine(const QString& archiveName, int totalPercent)
{
    const int percent = std::clamp(totalPercent, 0, 100);
    const int filled = percent * kBarWidth / 100;
    return QStringLiteral("[%1%2] %3% %4")
        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('-')))
        .arg(percent, 3)
        .arg(archiveName);
}

TConsoleUi::TConsoleUi(QString outputPath, bool reveal, bool progressBar)
    : outputPath_(std::move(outputPath)), reveal_(reveal), progressBar_(progressBar)
{
}

void TConsoleUi::ShowMessage(const QString& text)
{
    PrintError(text);
}

void TConsoleUi::ShowError(const QString& text)
{
    PrintError(ErrorBoxText(text));
}

QString TConsoleUi::AskSavePath(const TSaveDialogSettings&)
{
    return outputPath_;
}

void TConsoleUi::SetBusyIndicator(bool visible)
{
    if (!visible && barShown_) {
        std::fputs(kClearLine, stderr);
        std::fflush(stderr);
        barShown_ = false;
    }
}

void TConsoleUi::ItemProgress(const QString& archiveName, int, int totalPercent)
{
    // The writer reports every block; redraw only what a reader can see change.
    if (archiveName == lastName_ && totalPercent == lastPercent_)
        return;
    lastName_ = archiveName;
    lastPercent_ = totalPercent;
    const QByteArray line = kClearLine + ProgressLine(archiveName, totalPercent).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    barShown_ = true;
}

void TConsoleUi::RevealFile(const QString& path)
{
    if (reveal_)
        IBuildUi::RevealFile(path);
}

} // namespace zpack
