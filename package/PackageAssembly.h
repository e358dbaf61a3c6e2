// Package assembly: the first half of the build command. Names the build's temporary files,
// checks the operator's selections, fills and saves the manifest with the scan's digest,
// and lists what goes into the archive.
#pragma once

#include "manifest/FileList.h"
#include "platform/Errors.h"
#include "zip/ArchiveEntryList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zpack {

// A failed check of the operator's selections; the message is shown as it stands.
ZPACK_DECLARE_EXCEPTION(EPackageError, Exception);

inline constexpr const char* kNoScanDocument = "Нет файла скана документа!";
inline constexpr const char* kNoRequestFiles = "Нет файлов заявок!";
inline constexpr const char* kManifestName = "FileList.xml";
// The save would replace a file that the package holds; the chosen path follows in quotes,
// then "!".
inline constexpr const char* kSaveOverInput = "Пакет нельзя сохранить поверх файла, который в него входит: ";

// The two temporary files of one build: the manifest and the archive, both inside the
// build's private folder.
struct TPackagePaths {
    std::string ManifestPath;
    std::string ArchivePath;
};

// Manifest path folder + "FileList.xml"; archive path folder + "Z_" + LocalUnixSeconds() + ".zip".
// The folder must end with "/".
TPackagePaths MakePackagePaths(const std::string& folder);

// "ZTime", "ZMatr", "ZAuto" for tabs 0, 1, 2; "Z" for any other index (-1: no tab).
std::string RequestKindForTab(std::int32_t tabIndex);

// The formal check of a request file. Every file passes.
bool CheckFormal(const std::string& path);

// Raises EPackageError when a file's name cannot become an entry name at the receiver: with
// EntryNameError's message for the first name (the scan's, then each request file's in list
// order) that a Windows receiver cannot hold, else with kNameInList ("Такой файл уже есть в
// списке файлов!") when two names are one to Windows or one is "FileList.xml". Every listed
// request file counts, whether it exists or not. Touches no file.
void CheckEntryNames(const std::string& scanPath, const std::vector<std::string>& requestPaths);

// Raises EPackageError with kNoScanDocument when scanPath names no regular file, then with
// kNoRequestFiles when the request list is empty (only its length counts), then as
// CheckEntryNames does. Writes nothing.
void ValidateSelections(const std::string& scanPath, const std::vector<std::string>& requestPaths);

// The package as far as it is known before the scan is read: fills the manifest under root
// with all but the scan's digest (the request kind, the scan's name, one File entry per
// request file that exists now and passes CheckFormal) and appends to entries the scan and
// the included request files. Raises CheckEntryNames' errors before it changes anything;
// reads no file's content.
void PlanPackage(IXMLFiles& root, const std::string& scanPath, const std::vector<std::string>& requestPaths,
                 std::int32_t tabIndex, TArchiveEntryList& entries);

// Opens the scan for reading as the hash unit does, and closes it again: a scan that cannot
// be opened fails with the hash unit's EHashError 8 (kHashFileOpenError) and the system's
// text for the failure, before anything of it is packed.
void CheckScanOpens(const std::string& scanPath);

// Ends the manifest once the scan's digest is known (64 upper-case hexadecimal digits):
// sets it, saves the manifest to manifestPath and appends the manifest's line to entries.
// Raises the XML layer's errors.
void CompleteManifest(IXMLFiles& root, const std::string& scanDigest, const std::string& manifestPath,
                      TArchiveEntryList& entries);

// The scan's SHA-256 read from the file, as the manifest carries it (upper case). Raises the
// hash unit's errors.
std::string ScanDigestText(const std::string& scanPath);

// PlanPackage, the scan hashed from its file, then CompleteManifest: the whole package
// ready for a writer that packs it afterwards. The build command does not use it: it takes
// the digest from the bytes it packs.
void AssemblePackage(IXMLFiles& root, const std::string& scanPath, const std::vector<std::string>& requestPaths,
                     std::int32_t tabIndex, const std::string& manifestPath, TArchiveEntryList& entries);

} // namespace zpack
