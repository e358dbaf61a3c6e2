// The duplicate test of the request list, shared by the window and zpack-cli.
#pragma once

#include <string>
#include <vector>

namespace zpack {

inline constexpr const char* kNameInList = "Такой файл уже есть в списке файлов!";

// True when the file name of candidate (the part after the last "/") is already taken in
// the package: it equals the file name of the scan or of a listed request file, or it is
// "FileList.xml", the manifest's own name. Names are compared byte for byte, so case
// counts; folders do not, so the same name in two folders is a duplicate. An empty name
// (an empty scan path) matches nothing.
bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate);

} // namespace zpack
