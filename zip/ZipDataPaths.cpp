#include "zip/ZipDataPaths.h"

#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "zip/ZipCrc32.h"
#include "zip/ZipStream.h"
#include "zip/ZipZLib.h"

#include <exception>
#include <memory>

namespace zpack {

namespace {

// One buffer of this size carries a whole stored copy.
constexpr std::int32_t kStoredChunk = 65535;

// Raw deflate parameters: no zlib header or trailer, a 32 KiB window, zlib's default
// memory level and strategy.
constexpr int kRawDeflateWindowBits = -15;
constexpr int kDeflateMemLevel = 8;
constexpr std::uint8_t kDefaultStrategyIndex = 0;

constexpr std::uint32_t kCrcInitial = 0xFFFFFFFF;

// The progress stream must not outlive the stream it names: clear it when the source goes.
class TProgressStreamScope {
public:
    TProgressStreamScope(TItemProgressSink& progress, TStream& stream) : progress_(progress)
    {
        progress_.SetProgressStream(&stream);
    }
    ~TProgressStreamScope() { progress_.SetProgressStream(nullptr); }
    TProgressStreamScope(const TProgressStreamScope&) = delete;
    TProgressStreamScope& operator=(const TProgressStreamScope&) = delete;

private:
    TItemProgressSink& progress_;
};

// Shows the bytes read through it to an observer; everything else goes to the wrapped
// stream, which it does not own.
class TObservedStream : public TStream {
public:
    TObservedStream(TStream& wrapped, const TItemDataObserver& observer) : wrapped_(wrapped), observer_(observer)
    {
    }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t done = wrapped_.Read(buffer, count);
        if (done > 0)
            observer_(static_cast<const std::uint8_t*>(buffer), done);
        return done;
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override { return wrapped_.Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return wrapped_.Seek(offset, origin); }
    std::int64_t Size() override { return wrapped_.Size(); }

private:
    TStream& wrapped_;
    const TItemDataObserver& observer_;
};

std::uint32_t CopyStored(TStream& source, TStream& archive, const TItemIdentity& item, TItemProgressSink& progress,
                         const TItemDataObserver& observer, std::int64_t expectedSize)
{
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kStoredChunk);
    std::uint32_t crc = kCrcInitial;
    source.SetPosition(0);
    TProgressStreamScope scope(progress, source);
    progress.RaiseItemProgress(TItemProgressStage::ipsDataStart);
    try {
        if (observer)
            observer(nullptr, 0);
        std::int64_t copied = 0;
        for (;;) {
            const std::int32_t count = source.Read(buffer.get(), kStoredChunk);
            crc = UpdateCRC32(crc, buffer.get(), count);
            if (count <= 0)
                break;
            if (observer)
                observer(buffer.get(), count);
            copied += count;
            archive.WriteBuffer(buffer.get(), count);
            progress.RaiseItemProgress(TItemProgressStage::ipsData);
        }
        // Compared with the size now: a file that changed while it was read is refused
        // unless the bytes read still account for all of it. And the records will state the
        // size the item was added with: other bytes than that would make them lie.
        if (copied != source.Size() || (expectedSize >= 0 && copied != expectedSize))
            throw DataMismatchError(item);
    } catch (...) {
        progress.RaiseItemProgress(TItemProgressStage::ipsDataFailed);
        throw;
    }
    progress.RaiseItemProgress(TItemProgressStage::ipsDataDone);
    return ~crc;
}

std::uint32_t CopyDeflated(TStream& source, TZCompressionStream& compressor, TItemProgressSink& progress,
                           const TItemDataObserver& observer, std::int64_t expectedSize, const TItemIdentity& item)
{
    TProgressStreamScope scope(progress, source);
    source.SetPosition(0);
    progress.RaiseItemProgress(TItemProgressStage::ipsDataStart);
    std::uint32_t crc = 0;
    try {
        if (observer)
            observer(nullptr, 0);
        TObservedStream observed(source, observer);
        TZipCRC32Stream crcStream(observer ? static_cast<TStream&>(observed) : source);
        // Count 0: the source's size now is what gets copied, so bytes appended during
        // the copy are left out and the CRC covers exactly the bytes compressed. The
        // records state the size the item was added with: any other count makes them lie.
        compressor.ExpectInput(expectedSize);
        if (compressor.CopyFrom(crcStream, 0) != expectedSize)
            throw DataMismatchError(item);
        crc = crcStream.CRC32();
    } catch (...) {
        progress.RaiseItemProgress(TItemProgressStage::ipsDataFailed);
        throw;
    }
    progress.RaiseItemProgress(TItemProgressStage::ipsDataDone);
    return crc;
}

// A file rewritten while it is read would be packed as it never was on disk at any one
// moment: the bytes before the change from one version, the rest from the other. Its size
// and times, taken from the open file before the first read and after the last, tell.
void CheckUnchanged(TFileStream& file, const TOpenFileState& before)
{
    if (OpenFileState(file) != before)
        throw EFileChanged("File changed as it was read: \"" + file.FileName() + "\"");
}

} // namespace

EZipWriterWrite DataAccessError(const TItemIdentity& item, const std::exception& caught)
{
    const auto* known = dynamic_cast<const Exception*>(&caught);
    const std::string className = known != nullptr ? known->ClassName() : "Exception";
    return EZipWriterWrite("Ошибка доступа к данным элемента №" + std::to_string(item.Index) + " \"" +
                           item.ArchiveName + "\".\r\n" + className + ": " + caught.what());
}

EZipWriterWrite DataMismatchError(const TItemIdentity& item)
{
    return EZipWriterWrite("Ошибка записи данных элемента №" + std::to_string(item.Index) + " \"" +
                           item.ArchiveName + "\".");
}

std::uint32_t StoredCopy(const TItemDataSource& source, TStream& archive, const TItemIdentity& item,
                         TItemProgressSink& progress, std::int64_t expectedSize, const TItemDataObserver& observer)
{
    if (source.Data != nullptr)
        return CopyStored(*source.Data, archive, item, progress, observer, expectedSize);
    try {
        TFileStream file(source.FilePath, TFileStream::TMode::fmOpenRead);
        const TOpenFileState before = OpenFileState(file);
        const std::uint32_t crc = CopyStored(file, archive, item, progress, observer, expectedSize);
        CheckUnchanged(file, before);
        return crc;
    } catch (const EAbort&) {
        throw; // a cancel ends the build as it is
    } catch (const std::exception& error) {
        std::throw_with_nested(DataAccessError(item, error));
    }
}

std::uint32_t DeflateChain(const TItemDataSource& source, TStream& archive, std::int64_t uncompressedSize,
                           TZipCompressionLevel level, const TItemIdentity& item, TItemProgressSink& progress,
                           const TItemDataObserver& observer, std::int32_t threads)
{
    TZipItemStream itemStream(archive, uncompressedSize);
    TZCompressionStream compressor(itemStream, static_cast<std::uint8_t>(level), kRawDeflateWindowBits,
                                   kDeflateMemLevel, kDefaultStrategyIndex, threads);
    compressor.OnProgress = [&progress](TCustomZStream&) {
        progress.RaiseItemProgress(TItemProgressStage::ipsData);
    };

    std::uint32_t crc = 0;
    std::exception_ptr copyFailure;
    try {
        if (source.Data != nullptr) {
            crc = CopyDeflated(*source.Data, compressor, progress, observer, uncompressedSize, item);
        } else {
            try {
                // The file is closed at the end of this block, before the compressor is
                // finished: the finishing writes only to the archive.
                TFileStream file(source.FilePath, TFileStream::TMode::fmOpenRead);
                const TOpenFileState before = OpenFileState(file);
                crc = CopyDeflated(file, compressor, progress, observer, uncompressedSize, item);
                CheckUnchanged(file, before);
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& error) {
                std::throw_with_nested(DataAccessError(item, error));
            }
        }
    } catch (...) {
        copyFailure = std::current_exception();
    }

    // Finished exactly once, also after a failed copy; if finishing fails too, its
    // failure is the one reported, as the archive's state is what it describes.
    compressor.Finish();
    if (copyFailure)
        std::rethrow_exception(copyFailure);
    return crc;
}

} // namespace zpack
