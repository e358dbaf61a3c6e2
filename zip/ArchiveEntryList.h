// The archive entry list: what goes into an archive, as ordered (Name, Path) pairs.
#pragma once

#include <string>
#include <vector>

namespace zpack {

// Name is the entry's path inside the archive ("\" and "/" both separate; empty means the
// source's own file name); Path is a source file or folder on disk.
struct TArchiveEntry {
    std::string Name;
    std::string Path;

    bool operator==(const TArchiveEntry&) const = default;
};

using TArchiveEntryList = std::vector<TArchiveEntry>;

// Splits a "Name=Path" line at its first "=". A line without "=" is all Path.
TArchiveEntry ParseEntryLine(const std::string& line);
// Parses text lines (LF or CR LF separated); empty lines are skipped.
TArchiveEntryList ParseEntryLines(const std::vector<std::string>& lines);
// "Name=Path"; a Name holding "=" cannot be read back by ParseEntryLine.
std::string FormatEntryLine(const TArchiveEntry& entry);

} // namespace zpack
