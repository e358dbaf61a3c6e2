// The archive worker of the build command.
#pragma once

#include "manifest/FileList.h"
#include "zip/ArchiveEntryList.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace zpack {

class TBuildCommand;
class TZipWriter;

// Assembles and builds the package on its own thread and reports back to the command:
// SignalArchiveError when the archive is incomplete or missing, or the package it built
// fails the package check (read back as its receiver would read it), then always SignalDone,
// each run on the command's thread while the worker waits for it. The scan is read once:
// its SHA-256 is taken from the very bytes the writer packs, and the manifest, the last
// entry, is saved and packed once the scan and the request files are in the archive.
//
// Set Manifest, the selections, ManifestPath, ListFiles, ZipNameFile, OnProgress and
// CancelRequested, then Start().
// The command must keep processing events until SignalDone has run: the worker blocks in
// its calls until they have run. Destroying the object joins the thread.
class TZipThread : public QThread {
    Q_OBJECT
public:
    // Raised on the worker thread for each progress step of the archive build.
    using TProgressHandler = std::function<void(const std::string& archiveName, int itemPercent, int totalPercent)>;

    explicit TZipThread(TBuildCommand& command);
    ~TZipThread() override;

    // The manifest's root, lent: filled and saved by the worker, touched by nobody else
    // until the worker has ended.
    IXMLFiles* Manifest = nullptr;
    // The operator's selections and where the manifest is saved.
    std::string ScanPath;
    std::vector<std::string> RequestPaths;
    std::int32_t TabIndex = -1;
    std::string ManifestPath;
    // The command's entry list, lent: filled by the worker (the scan, the request files
    // included, the manifest), never freed.
    TArchiveEntryList* ListFiles = nullptr;
    // The error that kept the package from being assembled (the scan cannot be opened, the
    // manifest cannot be saved), for the command to end with; no archive error is reported
    // then. Read once the thread has ended.
    std::exception_ptr Failure;
    // The temporary archive's path.
    std::string ZipNameFile;
    // Optional; when unset the build reports no progress.
    TProgressHandler OnProgress;
    // Test seam: runs on the worker thread once the archive is built and closed, just before
    // the package check reads it.
    std::function<void(const std::string& archivePath)> OnArchiveBuilt;
    // Optional, not owned: once it reads true, the next progress step of the archive build
    // cancels it (abrAborted; the writer deletes the archive), reported as a failed build.
    const std::atomic_bool* CancelRequested = nullptr;

    // Starts the thread; false when the system could not create one (QThread::start only
    // warns then), in which case the worker never signals anything.
    bool Start();
    // Replaces QThread::start in Start() when set: tests act out a thread that cannot be
    // created by doing nothing.
    static inline void (*OnStartThread)(QThread& thread) = nullptr;
    // The writer's DeflateThreads: 0 one per core.
    std::int32_t DeflateThreads = 0;

protected:
    void run() override;

private:
    // The body of the thread: assemble, build the archive, check it, report.
    void Execute();
    // Assembles the package and builds the archive; false when the archive is incomplete or
    // missing, or Failure was set.
    bool BuildPackage(TZipWriter& writer);
    // The package check of the built archive (in ZipThreadCheck.cpp); true when it is good.
    bool PackageChecksOut();
    // Run the command's operation of the same name on its thread and wait for it.
    void SignalArchiveError();
    void SignalDone();
    // Runs call on the command's thread and waits for it.
    template <typename Call>
    void CallOnCommandThread(Call call);

    TBuildCommand& command_;
};

} // namespace zpack
