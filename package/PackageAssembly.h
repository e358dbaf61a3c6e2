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

// Fills the manifest under root (request kind, scan name, scan SHA-256 in upper case, one
// File entry per request file that exists now and passes CheckFormal), saves it to
// manifestPath, and appends to entries: the scan, the included request files, the manifest.
// Raises CheckEntryNames' errors before anything is read or written, so every entry name is
// the very name its manifest gives; then the hash unit's and the XML layer's errors.
void AssemblePackage(IXMLFiles& root, const std::string& scanPath, const std::vector<std::string>& requestPaths,
                     std::int32_t tabIndex, const std::string& manifestPath, TArchiveEntryList& entries);

} // namespace zpack
