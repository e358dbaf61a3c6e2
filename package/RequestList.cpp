#include "package/RequestList.h"

#include "package/EntryName.h"
#include "package/PackageAssembly.h"
#include "platform/FileSystem.h"

namespace zpack {

TTakenNames::TTakenNames()
{
    // The archive holds the manifest under this name: a second entry of it would be ambiguous.
    keys_.insert(WindowsNameKey(kManifestName));
}

bool TTakenNames::Contains(const std::string& path) const
{
    const std::string name = ExtractFileName(path);
    return !name.empty() && keys_.contains(WindowsNameKey(name));
}

bool TTakenNames::Add(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    return name.empty() || keys_.insert(WindowsNameKey(name)).second;
}

std::string TTakenNames::Admit(const std::string& path)
{
    if (std::string error = EntryNameError(ExtractFileName(path)); !error.empty())
        return error;
    if (!Add(path))
        return kNameInList;
    return {};
}

bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate)
{
    TTakenNames taken;
    taken.Add(scanPath);
    for (const std::string& path : requestPaths)
        taken.Add(path);
    return taken.Contains(candidate);
}

} // namespace zpack
