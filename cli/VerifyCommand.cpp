#include "cli/VerifyCommand.h"

#include "cli/ConsoleUi.h"
#include "package/NativePath.h"
#include "platform/CodePage.h"
#include "zip/ZipReader.h"

#include <array>
#include <cstdio>
#include <vector>

namespace zpack {

namespace {

constexpr std::size_t kColumns = 6;
using TRow = std::array<std::string, kColumns>;

std::string Hex32(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Text columns are aligned left, numbers right; widths count characters, not bytes.
std::string FormatRow(const TRow& row, const std::array<std::size_t, kColumns>& widths)
{
    constexpr std::array<bool, kColumns> kRight = {false, true, true, false, false, false};
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const std::string padding(widths[c] - CharacterCount(row[c]), ' ');
        if (c > 0)
            line += "  ";
        line += kRight[c] ? padding + row[c] : (c + 1 < kColumns ? row[c] + padding : row[c]);
    }
    return line + "\n";
}

} // namespace

std::string CheckReportText(const TPackageCheck& check)
{
    std::string text;
    if (!check.Entries.empty()) {
        std::vector<TRow> rows = {{"Файл", "Размер", "Сжато", "CRC-32", "В манифесте", "SHA-256"}};
        for (const TPackageEntryReport& entry : check.Entries) {
            // The name as the findings quote it, without the quotes: control characters visible.
            const std::string shown = QuoteEntryName(entry.Name);
            rows.push_back({shown.substr(2, shown.size() - 4), std::to_string(entry.Size),
                            std::to_string(entry.PackedSize), Hex32(entry.Crc32), ManifestRoleText(entry.Role),
                            entry.Sha256.empty() ? "не прочитан" : entry.Sha256});
        }
        std::array<std::size_t, kColumns> widths{};
        for (const TRow& row : rows) {
            for (std::size_t c = 0; c < kColumns; ++c)
                widths[c] = std::max(widths[c], CharacterCount(row[c]));
        }
        for (const TRow& row : rows)
            text += FormatRow(row, widths);
    }
    for (const TPackageFinding& finding : check.Findings)
        text += "- " + finding.Message() + "\n";
    return text + check.Verdict() + "\n";
}

int VerifyPackage(const QString& path, bool progressBar)
{
    int lastPercent = -1;
    std::string lastName;
    bool barShown = false;
    TPackageCheckProgress progress;
    if (progressBar) {
        progress = [&](std::uint64_t done, std::uint64_t total, const std::string& name) {
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            if (percent == lastPercent && name == lastName)
                return;
            lastPercent = percent;
            lastName = name;
            const QByteArray line = "\r\x1b[K" + ProgressLine(QString::fromStdString(name), percent).toUtf8();
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
            std::fflush(stderr);
            barShown = true;
        };
    }
    const TPackageCheck check = CheckPackage(ToNativePath(path), progress);
    if (barShown) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
    const std::string report = CheckReportText(check);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    if (!check.Readable)
        return kExitPackageUnreadable;
    return check.Good() ? kExitPackageGood : kExitPackageFindings;
}

} // namespace zpack
