#include "package/RequestList.h"

#include "package/PackageAssembly.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace zpack {

bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate)
{
    const std::string name = ExtractFileName(candidate);
    if (name.empty())
        return false;
    // The archive holds the manifest under this name: a second entry of it would be ambiguous.
    if (name == kManifestName || name == ExtractFileName(scanPath))
        return true;
    return std::any_of(requestPaths.begin(), requestPaths.end(),
                       [&name](const std::string& path) { return ExtractFileName(path) == name; });
}

} // namespace zpack
