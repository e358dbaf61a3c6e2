#include "package/PackageAssembly.h"

#include "hash/HashEngine.h"
#include "package/RequestList.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"

#include <array>

namespace zpack {

TPackagePaths MakePackagePaths(const std::string& folder)
{
    const std::string base = IncludeTrailingPathDelimiter(folder);
    return {base + kManifestName, base + "Z_" + std::to_string(LocalUnixSeconds()) + ".zip"};
}

std::string RequestKindForTab(std::int32_t tabIndex)
{
    switch (tabIndex) {
    case 0: return "ZTime";
    case 1: return "ZMatr";
    case 2: return "ZAuto";
    default: return "Z";
    }
}

bool CheckFormal(const std::string&)
{
    return true;
}

void CheckEntryNames(const std::string& scanPath, const std::vector<std::string>& requestPaths)
{
    TTakenNames taken;
    if (std::string error = taken.Admit(scanPath); !error.empty())
        throw EPackageError(error);
    for (const std::string& path : requestPaths) {
        if (std::string error = taken.Admit(path); !error.empty())
            throw EPackageError(error);
    }
}

void ValidateSelections(const std::string& scanPath, const std::vector<std::string>& requestPaths)
{
    if (!FileExists(scanPath))
        throw EPackageError(kNoScanDocument);
    if (requestPaths.empty())
        throw EPackageError(kNoRequestFiles);
    CheckEntryNames(scanPath, requestPaths);
}

std::string ScanDigestText(const std::string& scanPath)
{
    std::array<std::uint8_t, 32> digest{};
    TSHA256Hash hash;
    hash.Init(digest.data());
    hash.HashFile(scanPath, 0, -1);
    return SHA256DigestToUpperHex(digest.data());
}

void PlanPackage(IXMLFiles& root, const std::string& scanPath, const std::vector<std::string>& requestPaths,
                 std::int32_t tabIndex, TArchiveEntryList& entries)
{
    // The writer converts each entry name to CP866 and reads a backslash as a folder
    // separator, while the manifest keeps the name as it is: only names that pass unchanged
    // may go in, and no two that Windows would unpack into one file.
    CheckEntryNames(scanPath, requestPaths);
    root.SetTypeZ(RequestKindForTab(tabIndex));
    root.SetContract(ExtractFileName(scanPath));
    entries.push_back({ExtractFileName(scanPath), scanPath});

    for (const auto& path : requestPaths) {
        // A file that vanished since it was listed is left out without a word.
        if (!FileExists(path) || !CheckFormal(path))
            continue;
        const auto entry = root.Add();
        entry->SetFileName(ExtractFileName(path));
        entry->SetFileSize(-1);
        entry->SetSHA256Hash("NOCALC");
        entries.push_back({entry->GetFileName(), path});
    }
}

void CheckScanOpens(const std::string& scanPath)
{
    if (scanPath.empty())
        throw EHashError(kHashInvalidFileName);
    // The hash unit's open: reading only, so a read-only scan passes like any other.
    if (!TFileHandle::OpenRead(scanPath).IsValid())
        throw EHashError(kHashFileOpenError, SystemErrorText());
}

void CompleteManifest(IXMLFiles& root, const std::string& scanDigest, const std::string& manifestPath,
                      TArchiveEntryList& entries)
{
    root.SetSHA256Hash(scanDigest);
    root.OwnerDocument()->SaveToFile(manifestPath);
    entries.push_back({kManifestName, manifestPath});
}

void AssemblePackage(IXMLFiles& root, const std::string& scanPath, const std::vector<std::string>& requestPaths,
                     std::int32_t tabIndex, const std::string& manifestPath, TArchiveEntryList& entries)
{
    // The root's attributes keep their order (TypeZ, Contract, SHA256Hash) whichever comes
    // first: the digest is set last in both ways of assembling.
    PlanPackage(root, scanPath, requestPaths, tabIndex, entries);
    CompleteManifest(root, ScanDigestText(scanPath), manifestPath, entries);
}

} // namespace zpack
