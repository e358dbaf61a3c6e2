// The unpacking programs a receiving office may use, run on a package as it would run them,
// and the contract the package check makes with them: where the check says good, every one of
// them unpacks exactly the entries the check reports, under those names, with those bytes,
// and nothing else.
//
// The readers: Info-ZIP unzip 6.0, 7-Zip (p7zip 16.02), libarchive 3.6 as bsdtar on the file
// (seekable) and from a pipe (cat FILE | bsdtar -xf -, a real streaming read), and Python's
// zipfile. bsdtar and Python are told the receiver's code page for names without bit 11
// (CP866); unzip and 7-Zip built for Linux cannot be (unzip converts names of MS-DOS
// archives from CP437 even with bit 11, p7zip writes the bytes as stored), so their names
// past ASCII are matched by content only. When the tests run as root the readers run as
// nobody, so that a link a hostile package makes cannot lead a later entry out of their
// folder into the system's files.
#pragma once

#include "package/PackageCheck.h"

#include <string>
#include <vector>

namespace zpack::test {

struct TUnpacked {
    std::string Path;   // under the reader's folder, the bytes on disk, "/" between folders
    char Kind = 'f';    // 'f' file, 'd' folder, 'l' link, 's' anything else
    std::string Sha256; // of a file's bytes, upper-case hexadecimal; a link's target
};

struct TReaderRun {
    std::string Reader; // "unzip", "7z", "bsdtar", "bsdtar-pipe", "python"
    int Status = 0;
    std::vector<TUnpacked> Items; // sorted by path
    std::string Output;           // the last of what it printed
};

// False when one of the programs is missing: the tests that need them then say so and skip.
bool EveryReaderPresent();

// Unpacks package with every reader, each into a folder of its own under folder.
std::vector<TReaderRun> UnpackWithEveryReader(const std::string& package, const std::string& folder);

// Where the reader's run breaks the contract with check, what breaks it; empty when it holds
// (and always when the check does not say good).
std::string ContractBreach(const TPackageCheck& check, const TReaderRun& run);

// One line: the reader, its exit status and what it unpacked.
std::string Describe(const TReaderRun& run);

} // namespace zpack::test
