#include "package/ZipThread.h"

#include "hash/Sha256Incremental.h"
#include "package/BuildCommand.h"
#include "package/PackageAssembly.h"
#include "zip/ZipWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace zpack {

namespace {

// ThreadSanitizer cannot see the semaphore inside Qt on which a blocking queued call waits,
// nor the join inside QThread::wait(): these two tell it the order that those give. They
// are no code at all in other builds.
#if defined(__SANITIZE_THREAD__)
#define ZPACK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZPACK_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZPACK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

void HappensBefore([[maybe_unused]] void* sync)
{
#ifdef ZPACK_THREAD_SANITIZER
    __tsan_release(sync);
#endif
}

void HappensAfter([[maybe_unused]] void* sync)
{
#ifdef ZPACK_THREAD_SANITIZER
    __tsan_acquire(sync);
#endif
}

} // namespace

TZipThread::TZipThread(TBuildCommand& command) : command_(command)
{
}

TZipThread::~TZipThread()
{
    // The command joins the worker after SignalDone; this only matters when the command
    // left its wait early. The worker may then still be blocked in a call to this thread,
    // so keep running those calls until it has ended.
    while (!wait(QDeadlineTimer(50)))
        QCoreApplication::sendPostedEvents();
    HappensAfter(this);
}

bool TZipThread::Start()
{
    if (OnStartThread != nullptr)
        OnStartThread(*this);
    else
        start();
    // A thread that was created cannot have ended yet: its last act, SignalDone, waits for
    // the command's thread.
    return isRunning() || isFinished();
}

void TZipThread::run()
{
    Execute();
    HappensBefore(this);
}

void TZipThread::Execute()
{
    try {
        TZipWriter writer;
        writer.UseUtf8Names = false;
        writer.FlushArchive = false; // a temporary archive: copied when whole, deleted otherwise
        writer.DeflateThreads = DeflateThreads;
        if (OnProgress || CancelRequested != nullptr) {
            writer.OnItemProgress = [this](TZipWriter&, const std::string& archiveName, std::uint8_t itemPercent,
                                           std::uint8_t totalPercent, bool& cancel, TItemProgressStage) {
                if (OnProgress)
                    OnProgress(archiveName, itemPercent, totalPercent);
                cancel = CancelRequested != nullptr && CancelRequested->load();
            };
        }
        try {
            // The package is read back as its receiver reads it: this also finds an archive
            // damaged after it was written.
            if (!BuildPackage(writer) || !PackageChecksOut()) {
                if (!Failure)
                    SignalArchiveError();
            }
        } catch (...) {
            // Reported as the archive error, unless the package could not even be assembled;
            // the command shows it. Nothing may leave run().
            if (!Failure)
                SignalArchiveError();
        }
    } catch (...) {
        // The writer could not even be created: no archive exists.
        SignalArchiveError();
    }
    SignalDone();
}

bool TZipThread::BuildPackage(TZipWriter& writer)
{
    try {
        PlanPackage(*Manifest, ScanPath, RequestPaths, TabIndex, *ListFiles);
        CheckScanOpens(ScanPath);
    } catch (...) {
        Failure = std::current_exception();
        return false;
    }
    // Every line names a file (never a folder), so each adds exactly one item. A file
    // missing now would leave the archive without an entry that the manifest lists: that
    // package is incomplete, not a success.
    if (writer.AddEntryList(*ListFiles, true) != static_cast<std::int32_t>(ListFiles->size()))
        return false;

    // The scan is the first item: its digest is taken from the bytes packed, started again
    // when its copy starts again.
    TSHA256Incremental scanDigest;
    writer.OnItemData = [&scanDigest](TZipWriter&, std::int32_t index, const std::uint8_t* data, std::int32_t count) {
        if (index != 0)
            return;
        if (count == 0)
            scanDigest.Restart();
        else
            scanDigest.Update(data, static_cast<std::size_t>(count));
    };
    writer.OnItemsWritten = [this, &scanDigest](TZipWriter& w) {
        // An archive that lacks an item is no package: it gets no manifest, and the archive
        // error, not a later failure to save the manifest, is what the operator hears of.
        if (w.ExcludedCount() > 0)
            return;
        try {
            CompleteManifest(*Manifest, scanDigest.FinishUpperHex(), ManifestPath, *ListFiles);
        } catch (...) {
            Failure = std::current_exception();
            throw;
        }
        // Left out of the archive, like any file that cannot be read, when it is gone already.
        w.AddEntryList(TArchiveEntryList{ListFiles->back()}, true);
    };
    return writer.BuildArchive(ZipNameFile) == TArchiveBuildResult::abrDone &&
           writer.ItemCount() == static_cast<std::int32_t>(ListFiles->size());
}

template <typename Call>
void TZipThread::CallOnCommandThread(Call call)
{
    HappensBefore(this);
    QMetaObject::invokeMethod(
        &command_,
        [this, call] {
            HappensAfter(this);
            call();
            HappensBefore(this);
        },
        Qt::BlockingQueuedConnection);
    HappensAfter(this);
}

void TZipThread::SignalArchiveError()
{
    CallOnCommandThread([this] { command_.SignalArchiveError(); });
}

void TZipThread::SignalDone()
{
    CallOnCommandThread([this] { command_.SignalDone(); });
}

} // namespace zpack
