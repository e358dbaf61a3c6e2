/*
 * Decides whether a file name may join a package by looking up keys made from it in three sets.
 * Admit applies the name rule and then calls Add, which asks Contains before storing anything, so
 * a refused name leaves the sets unchanged. IsNameInList fills a temporary object and asks it
 * once.
 */
#include "package/RequestList.h"

#include "package/EntryName.h"
#include "package/PackageAssembly.h"
#include "package/ShortNames.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace zpack {

TTakenNames::TTakenNames()
{
    // The archive holds the manifest under this name: a second entry of it would be ambiguous.
    keys_.insert(WindowsNameKey(kManifestName));
}

bool TTakenNames::Contains(const std::string& path) const
{
    const std::string name = ExtractFileName(path);
    if (name.empty())
        return false;
    if (keys_.contains(WindowsNameKey(name)))
        return true;
    const auto anyIn = [](const std::vector<std::string>& keys, const std::set<std::string>& held) {
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return held.contains(key); });
    };
    // The lookup is crossed, short form against long names held and the reverse, so the order of
    // adding does not matter. "Report 2024.xls" and "REPORT~1.XLS" meet in the key "~1XLS.REPORT".
    return anyIn(ShortNameKeys(name), longNameKeys_) || anyIn(LongNameKeys(name), shortNameKeys_);
}

bool TTakenNames::Add(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    if (name.empty())
        return true;
    if (Contains(path))
        return false;
    keys_.insert(WindowsNameKey(name));
    for (std::string& key : LongNameKeys(name))
        longNameKeys_.insert(std::move(key));
    for (std::string& key : ShortNameKeys(name))
        shortNameKeys_.insert(std::move(key));
    return true;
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
    // The results of Add can be ignored: an empty path or a repeated name changes nothing.
    taken.Add(scanPath);
    for (const std::string& path : requestPaths)
        taken.Add(path);
    return taken.Contains(candidate);
}

} // namespace zpack
