// zpack-cli --verify: the package check on a terminal or in a script.
#pragma once

#include "package/PackageCheck.h"

#include <string>
#include <ostream>
#include <string>
#include <vector>

namespace zpack {

// Exit statuses of --verify.
inline constexpr int kExitPackageGood = 0;
inline constexpr int kExitPackageFindings = 1;
inline constexpr int kExitPackageUnreadable = 2;

// Writes the report to out as it goes, a line at a time: a table of the entries (name as
// TableEntryName shows it, size, packed size, CRC-32, role in the manifest, SHA-256), the
// notes one a line (what request files are, which the verdict does not weigh), the findings
// one a line each after "- ", then the verdict line. UTF-8, each line ending in "\n".
void WriteCheckReport(const TPackageCheck& check, std::ostream& out, const std::vector<std::string>& notes = {});

// Checks the package at path, writes WriteCheckReport's report on standard output and returns the exit
// status. With progressBar, standard error shows how far the check has come meanwhile.
int VerifyPackage(const std::string& path, bool progressBar);

} // namespace zpack
