/*
 * Checks a package and prints the result as a table of entries, then notes, findings and the
 * verdict. VerifyPackage runs the check, drawing progress on standard error if asked, then formats
 * the report into a string for standard output and turns the outcome into an exit status.
 */
#include "cli/VerifyCommand.h"

#include "cli/ConsoleUi.h"
#include "cli/RequestKindLines.h"
#include "platform/CodePage.h"
#include "platform/Terminal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace zpack {

namespace {

constexpr std::size_t kColumns = 6;
using TRow = std::array<std::string, kColumns>;

std::string Hex32(std::uint32_t value)
{
    // Eight hexadecimal digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

TRow Row(const TPackageEntryReport& entry)
{
    return {TableEntryName(entry.Name), std::to_string(entry.Size), std::to_string(entry.PackedSize), Hex32(entry.Crc32),
            ManifestRoleText(entry.Role), entry.Sha256.empty() ? "не прочитан" : entry.Sha256};
}

// Text columns are aligned left, numbers right; widths count characters, not bytes.
void WriteRow(const TRow& row, const std::array<std::size_t, kColumns>& widths, std::ostream& out)
{
    constexpr std::array<bool, kColumns> kRight = {false, true, true, false, false, false};
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
        // The width must be at least the cell's character count, or the unsigned subtraction wraps
        // round to a huge padding. WriteCheckReport ensures this by widening over the same rows it
        // later writes.
        const std::string padding(widths[c] - CharacterCount(row[c]), ' ');
        if (c > 0)
            line += "  ";
        // The last column gets no padding, so lines do not end in spaces.
        line += kRight[c] ? padding + row[c] : (c + 1 < kColumns ? row[c] + padding : row[c]);
    }
    out << line << '\n';
}

} // namespace

void WriteCheckReport(const TPackageCheck& check, std::ostream& out, const std::vector<std::string>& notes)
{
    // Each row is made twice, for the widths and then for its line, so that the report of a
    // package of many entries never sits in memory whole.
    if (!check.Entries.empty()) {
        const TRow header = {"Файл", "Размер", "Сжато", "CRC-32", "В манифесте", "SHA-256"};
        std::array<std::size_t, kColumns> widths{};
        const auto widen = [&widths](const TRow& row) {
            for (std::size_t c = 0; c < kColumns; ++c)
                widths[c] = std::max(widths[c], CharacterCount(row[c]));
        };
        widen(header);
        for (const TPackageEntryReport& entry : check.Entries)
            widen(Row(entry));
        WriteRow(header, widths, out);
        for (const TPackageEntryReport& entry : check.Entries)
            WriteRow(Row(entry), widths, out);
    }
    for (const std::string& note : notes)
        out << note << '\n';
    for (const TPackageFinding& finding : check.Findings)
        out << "- " << finding.Message() << '\n';
    out << check.Verdict() << '\n';
}

int VerifyPackage(const std::string& path, bool progressBar)
{
    // No percentage equals -1, so the first report always draws.
    int lastPercent = -1;
    std::string lastName;
    bool barShown = false;
    TPackageCheckProgress progress;
    if (progressBar) {
        progress = [&](std::uint64_t done, std::uint64_t total, const std::string& name) {
            // An empty total counts as finished, which also avoids dividing by zero. Otherwise the
            // division rounds down: 2 of 3 bytes shows 66.
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            if (percent == lastPercent && name == lastName)
                return;
            lastPercent = percent;
            lastName = name;
            const std::string line = kClearLine + ProgressLine(name, percent);
            WriteStandard(TStandardStream::ssError, line);
            barShown = true;
        };
    }
    // The callback holds references to the locals above, so they have to live until the check
    // returns.
    const TPackageCheck check = CheckPackage(path, progress);
    // Erased before the report is written, so that on a shared terminal the table does not start
    // behind the bar's remains.
    if (barShown) {
        WriteStandard(TStandardStream::ssError, kClearLine);
    }
    std::ostringstream report;
    WriteCheckReport(check, report, PackageRequestKindLines(path, check));
    WriteStandard(TStandardStream::ssOutput, report.str());
    // Tested before Good(), so that a package that could not be read gets its own exit status
    // instead of the one for findings.
    if (!check.Readable)
        return kExitPackageUnreadable;
    return check.Good() ? kExitPackageGood : kExitPackageFindings;
}

} // namespace zpack
