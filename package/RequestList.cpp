#include "package/RequestList.h"

#include "package/PackageAssembly.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace zpack {

bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate)
{
    const std::string name = ExtractFileName(candidate);
    if (name.empty())
        return false;
    // Compared as the archive will hold them: two names that differ only in characters the
    // OEM code page lacks both become the same entry name.
    const std::string oem = AnsiToOem(name);
    const auto taken = [&oem](const std::string& path) {
        const std::string other = ExtractFileName(path);
        return !other.empty() && AnsiToOem(other) == oem;
    };
    // The archive holds the manifest under this name: a second entry of it would be ambiguous.
    if (oem == kManifestName || taken(scanPath))
        return true;
    return std::any_of(requestPaths.begin(), requestPaths.end(), taken);
}

} // namespace zpack
