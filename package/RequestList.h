// The duplicate test of the request list, shared by the window and zpack-cli.
#pragma once

#include <string>
#include <vector>

namespace zpack {

inline constexpr const char* kNameInList = "Такой файл уже есть в списке файлов!";

// True when the file name of candidate (the part after the last "/") is already taken in
// the package: it equals the file name of the scan or of a listed request file, or it is
// "FileList.xml", the manifest's own name. Names are compared as the archive stores them,
// converted to the OEM code page (AnsiToOem): case counts, but two names that differ only
// in characters the code page lacks (both become "?") are duplicates. Folders do not
// count, so the same name in two folders is a duplicate. An empty name (an empty scan
// path) matches nothing.
bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate);

} // namespace zpack
