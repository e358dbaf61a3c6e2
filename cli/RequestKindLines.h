// The request files that do not look like Excel 97-2003 workbooks, as zpack-cli names them:
// one line per file, "«выгрузка.xls»: Файл не похож на книгу Excel 97-2003: это HTML". They
// tell; they never change what is built or the verdict of a check.
#pragma once

#include "package/PackageCheck.h"

#include <string>
#include <vector>

namespace zpack {

// The lines for the request files at requestPaths (native paths), in their order, when the
// build would get past its own checks of the selections (a scan, a request file, names a
// receiver can hold); else none, so that the build's own message comes alone, as in the window.
std::vector<std::string> RequestKindLines(const std::string& scanPath, const std::vector<std::string>& requestPaths);

// The lines for the entries that the manifest of the package at packagePath names as request
// files (check is that package's check), read from the package. An entry that cannot be read,
// or that declares more than kMaxRequestNoteSize bytes, is left out.
inline constexpr std::uint64_t kMaxRequestNoteSize = 64 * 1024 * 1024;
std::vector<std::string> PackageRequestKindLines(const std::string& packagePath, const TPackageCheck& check);

} // namespace zpack
