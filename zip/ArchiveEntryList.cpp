/*
 * Turns text lines into (Name, Path) pairs and back; ParseEntryLines drops blank lines and leaves
 * the splitting and the trailing CR to ParseEntryLine.
 */
#include "zip/ArchiveEntryList.h"

namespace zpack {

TArchiveEntry ParseEntryLine(const std::string& line)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        return {std::string(), text};
    // Later "=" signs stay in Path: "a=b=c" gives "a" and "b=c".
    return {text.substr(0, equals), text.substr(equals + 1)};
}

TArchiveEntryList ParseEntryLines(const std::vector<std::string>& lines)
{
    TArchiveEntryList entries;
    for (const auto& line : lines) {
        if (line.empty() || line == "\r")
            continue;
        entries.push_back(ParseEntryLine(line));
    }
    return entries;
}

std::string FormatEntryLine(const TArchiveEntry& entry)
{
    // The "=" is written even for an empty Name, so a Path holding "=" is not split when read
    // back.
    return entry.Name + "=" + entry.Path;
}

} // namespace zpack
