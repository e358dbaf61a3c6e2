#include "package/ZipThread.h"

#include "hash/Sha256Incremental.h"
#include "package/PackageAssembly.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/WorkerThread.h"
#include "zip/ZipWriter.h"

#include <exception>
#include <memory>
#include <optional>
#include <system_error>

namespace zpack {

namespace {

// The source behind a failed item, when the failure was its change while it was read: the
// writer keeps the cause nested in the error it reports.
bool ChangedWhileRead(const std::exception& error)
{
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested == nullptr || !nested->nested_ptr())
        return false;
    try {
        nested->rethrow_nested();
    } catch (const EFileChanged&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The package's own file as the writer writes it. A write that the destination refuses (its
// disk is full) is the save's failure, "Stream write error", as when a finished package is
// copied there; the writer itself would only count the item as failed.
class TPackageFileWrites : public TStream {
public:
    explicit TPackageFileWrites(TStream& file) : file_(file) {}

    std::int32_t Read(void* buffer, std::int32_t count) override { return file_.Read(buffer, count); }
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        const std::int32_t written = file_.Write(buffer, count);
        failed_ = failed_ || written != count;
        return written;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return file_.Seek(offset, origin); }
    std::int64_t Size() override { return file_.Size(); }
    void SetSize(std::int64_t newSize) override { file_.SetSize(newSize); }

    bool Failed() const { return failed_; }

private:
    TStream& file_;
    bool failed_ = false;
};

// The package's data pushed to the disk on a thread of its own while it is read back, so that
// the commit finds nothing left to wait for. Where no thread can be had, the commit's own
// flush does it all.
class TFlushWhileChecked {
public:
    explicit TFlushWhileChecked(TAtomicFile* file)
    {
        if (file == nullptr)
            return;
        try {
            worker_.emplace([file](std::stop_token) { return file->PushToDisk(); });
        } catch (const std::system_error&) {
        }
    }

    // False when the data did not reach the disk. Once.
    bool Succeeded() { return !worker_ || worker_->Take(); }

private:
    std::optional<TWorkerThread<bool>> worker_;
};

} // namespace

TArchiveBuild TZipThread::Execute(std::stop_token stop)
{
    TArchiveBuild result;
    // The package's own file comes first: a destination that cannot take it ends the
    // command before anything is read.
    std::unique_ptr<TAtomicFile> package;
    std::unique_ptr<TPackageFileWrites> packageWrites;
    if (!PackagePath.empty()) {
        package = std::make_unique<TAtomicFile>(PackagePath);
        packageWrites = std::make_unique<TPackageFileWrites>(*package);
    }

    TZipWriter writer;
    writer.UseUtf8Names = false;
    writer.FlushArchive = false; // a temporary archive: saved when whole, deleted otherwise
    writer.DeflateThreads = DeflateThreads;
    writer.OnItemProgress = [this, &stop](TZipWriter&, const std::string& archiveName, std::uint8_t itemPercent,
                                          std::uint8_t totalPercent, bool& cancel, TItemProgressStage) {
        if (OnProgress)
            OnProgress(archiveName, itemPercent, totalPercent);
        cancel = stop.stop_requested();
    };
    writer.OnItemFailure = [this, &result](TZipWriter&, const std::exception& error, std::int32_t index,
                                          TItemFailureAction&, std::string&, TMemoryStream&) {
        if (result.ChangedFile.empty() && ChangedWhileRead(error))
            result.ChangedFile = (*ListFiles)[static_cast<std::size_t>(index)].Path;
    };
    std::exception_ptr assemblyFailure;
    bool flushed = true;
    try {
        // The package is read back as its receiver reads it: this also finds an archive
        // damaged after it was written.
        if (BuildPackage(writer, packageWrites.get(), assemblyFailure)) {
            TFlushWhileChecked flush(package.get());
            result.Good = PackageChecksOut(package.get(), stop);
            flushed = flush.Succeeded();
        }
    } catch (...) {
        // Any failure of the build or the check is the archive error, unless the package
        // could not even be assembled.
        result.Good = false;
    }
    if (assemblyFailure)
        std::rethrow_exception(assemblyFailure);
    // A flush that failed is a write that failed: the disk does not hold the package.
    if (packageWrites && (packageWrites->Failed() || !flushed) && !stop.stop_requested())
        throw EWriteError(kStreamWriteError);
    if (result.Good && package && !stop.stop_requested()) {
        package->Commit();
        result.Committed = true;
    }
    return result;
}

bool TZipThread::BuildPackage(TZipWriter& writer, TStream* archive, std::exception_ptr& assemblyFailure)
{
    try {
        PlanPackage(*Manifest, ScanPath, RequestPaths, TabIndex, *ListFiles);
        CheckScanOpens(ScanPath);
    } catch (...) {
        assemblyFailure = std::current_exception();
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
    writer.OnItemsWritten = [this, &scanDigest, &assemblyFailure](TZipWriter& w) {
        // An archive that lacks an item is no package: it gets no manifest, and the archive
        // error, not a later failure to save the manifest, is what the operator hears of.
        if (w.ExcludedCount() > 0)
            return;
        try {
            CompleteManifest(*Manifest, scanDigest.FinishUpperHex(), ManifestPath, *ListFiles);
        } catch (...) {
            assemblyFailure = std::current_exception();
            throw;
        }
        // Left out of the archive, like any file that cannot be read, when it is gone already.
        w.AddEntryList(TArchiveEntryList{ListFiles->back()}, true);
    };
    const TArchiveBuildResult built = archive != nullptr ? writer.WriteArchive(*archive) : writer.BuildArchive(ZipNameFile);
    return built == TArchiveBuildResult::abrDone && writer.ItemCount() == static_cast<std::int32_t>(ListFiles->size());
}

} // namespace zpack
