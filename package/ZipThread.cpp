#include "package/ZipThread.h"

#include "hash/HashEngine.h"
#include "package/BuildCommand.h"
#include "zip/ZipWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace zpack {

namespace {

// The SHA-256 of bytes that arrive in blocks of any size: the hash takes whole 64-byte
// blocks until the last call, so the tail of each block waits for the next one.
class TStreamingSha256 {
public:
    void Restart()
    {
        hash_.Init(digest_.data());
        pending_.clear();
    }

    void Feed(const std::uint8_t* data, std::int32_t count)
    {
        constexpr std::int32_t kBlock = 64;
        if (!pending_.empty()) {
            const auto take = std::min<std::int32_t>(count, kBlock - static_cast<std::int32_t>(pending_.size()));
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            count -= take;
            if (pending_.size() < kBlock)
                return;
            hash_.HashBuf(pending_.data(), kBlock, false);
            pending_.clear();
        }
        const std::int32_t whole = count / kBlock * kBlock;
        if (whole > 0)
            hash_.HashBuf(data, whole, false);
        pending_.assign(data + whole, data + count);
    }

    // Lower-case hexadecimal.
    std::string Finish()
    {
        hash_.HashBuf(pending_.data(), static_cast<std::int32_t>(pending_.size()), true);
        return SHA256DigestToHex(digest_.data());
    }

private:
    TSHA256Hash hash_;
    std::array<std::uint8_t, 32> digest_{};
    std::vector<std::uint8_t> pending_;
};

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

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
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
        // The scan is hashed again from the very bytes the writer packs: a scan that changed
        // after the manifest took its digest would make the manifest lie. Item 0 is the
        // scan, the first line of the list.
        TStreamingSha256 packedScan;
        bool scanPacked = false;
        if (!ScanDigest.empty()) {
            writer.OnItemData = [&](TZipWriter&, std::int32_t index, const std::uint8_t* data, std::int32_t count) {
                if (index != 0)
                    return;
                if (count == 0) {
                    packedScan.Restart();
                    scanPacked = true;
                } else {
                    packedScan.Feed(data, count);
                }
            };
        }
        try {
            // Every line names a file (never a folder), so each adds exactly one item. A
            // file missing now would leave the archive without an entry that the manifest
            // lists: that package is incomplete, not a success.
            const std::int32_t added = writer.AddEntryList(*ListFiles, true);
            if (added != static_cast<std::int32_t>(ListFiles->size()))
                SignalArchiveError();
            else if (writer.BuildArchive(ZipNameFile) != TArchiveBuildResult::abrDone)
                SignalArchiveError();
            else if (!ScanDigest.empty() && (!scanPacked || UpperCase(packedScan.Finish()) != UpperCase(ScanDigest)))
                SignalArchiveError();
            else if (!PackageChecksOut())
                SignalArchiveError();
        } catch (...) {
            // Reported as the archive error; the command shows it. Nothing may leave run().
            SignalArchiveError();
        }
    } catch (...) {
        // The writer could not even be created: no archive exists.
        SignalArchiveError();
    }
    SignalDone();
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
