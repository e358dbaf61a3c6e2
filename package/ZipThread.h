// The archive worker of the build command.
#pragma once

#include "manifest/FileList.h"
#include "zip/ArchiveEntryList.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace zpack {

class TStream;
class TZipWriter;

// What the archive worker ends with, when the package could be assembled at all.
struct TArchiveBuild {
    // The archive is whole and passed the package check (read back as its receiver would).
    bool Good = false;
    // A source file that changed while it was read (size, modification or change time of the
    // open file, before its first read and after its last); Good is false then.
    std::string ChangedFile;
    // The package was put in place at PackagePath.
    bool Committed = false;
};

// Assembles, builds and checks the package; Execute is the body of the worker's thread and
// touches nothing of its caller but what is lent here. The scan is read once: its SHA-256 is
// taken from the very bytes the writer packs, and the manifest, the last entry, is saved and
// packed once the scan and the request files are in the archive.
class TZipThread {
public:
    // Raised on the worker thread for each progress step of the archive build.
    using TProgressHandler = std::function<void(const std::string& archiveName, int itemPercent, int totalPercent)>;

    // The manifest's root, lent: filled and saved by the worker.
    IXMLFiles* Manifest = nullptr;
    // The operator's selections and where the manifest is saved.
    std::string ScanPath;
    std::vector<std::string> RequestPaths;
    std::int32_t TabIndex = -1;
    std::string ManifestPath;
    // The command's entry list, lent: filled by the worker (the scan, the request files
    // included, the manifest), never freed.
    TArchiveEntryList* ListFiles = nullptr;
    // Where the archive goes: the temporary archive's path, kept for the save; or, when
    // PackagePath is set, a temporary file in that path's folder, put in place of it once
    // the package has passed the check (unless a stop was asked for by then).
    std::string ZipNameFile;
    std::string PackagePath;
    // Optional; when unset the build reports no progress.
    TProgressHandler OnProgress;
    // Test seam: runs once the temporary archive at ZipNameFile is built and closed, just
    // before the package check reads it.
    std::function<void(const std::string& archivePath)> OnArchiveBuilt;
    // The writer's DeflateThreads: 0 one per core.
    std::int32_t DeflateThreads = 0;

    // Once stop is requested, the next progress step of the build or the check ends it: the
    // result is then not Good. Raises what kept the package from being assembled (the scan
    // cannot be opened, the manifest cannot be saved) or put in place (the file at
    // PackagePath cannot be created, written (EWriteError) or committed).
    TArchiveBuild Execute(std::stop_token stop);

private:
    // Assembles the package and builds the archive into archive; false when it is incomplete
    // or missing.
    bool BuildPackage(TZipWriter& writer, TStream* archive, std::exception_ptr& assemblyFailure);
    // The package check of the built archive (in ZipThreadCheck.cpp); true when it is good.
    bool PackageChecksOut(TStream* archive, std::stop_token stop);
};

} // namespace zpack
