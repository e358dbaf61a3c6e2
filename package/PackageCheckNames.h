// The package check's rules on entry names and types: what an entry becomes at a Windows
// receiver, whichever program unpacks it there.
#pragma once

#include "package/PackageCheck.h"
#include "zip/ZipReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zpack {

// What the reader says of an entry that the name rules need.
struct TEntryFacts {
    TZipEntryType Type = TZipEntryType::zetFile;
    std::uint64_t CentralHeaderOffset = 0;
    std::uint32_t Attributes = 0;
    bool Utf8Flag = false;
    std::uint8_t Host = 0; // the high byte of "version made by"
    std::string RawName;
};

// "Заголовок записи «name» в центральном каталоге (смещение N): ", the start of a finding
// about what the entry's central header says.
std::string CentralHeaderText(const std::string& name, std::uint64_t centralHeaderOffset);

// Adds a finding to check for each entry (facts[i] describes check.Entries[i]) that is no
// plain file at the top level with a name Windows can hold and reads as the check read it,
// that is one file with an earlier entry for Windows (case and CP866 taken into account), or
// whose name may be the short (8.3) name Windows gives another entry's.
void CheckPackageEntryNames(const std::vector<TEntryFacts>& facts, TPackageCheck& check);

} // namespace zpack
