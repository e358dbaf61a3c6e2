// The two ways an item's data reaches the archive: the stored copy and the deflate chain.
//
// Both write at the archive stream's current position, compute the CRC-32 of the source
// bytes in the same pass that reads them, and report progress to a sink. Neither holds
// more than one copy buffer of the data in memory.
#pragma once

#include "platform/Stream.h"
#include "zip/ZipWriterTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zpack {

// What the data paths tell the writer about progress.
class TItemProgressSink {
public:
    // The stream whose Position and Size give the item percentage; null when none.
    virtual void SetProgressStream(TStream* stream) = 0;
    // Raises a stage for the current item; may raise EAbort when the build is cancelled.
    virtual void RaiseItemProgress(TItemProgressStage stage) = 0;

protected:
    ~TItemProgressSink() = default;
};

// Receives an item's source bytes as a data path reads them: once with count 0 (and no
// data) when the copy starts, then every block in order. The bytes are only lent. Both
// data paths take one, optionally.
using TItemDataObserver = std::function<void(const std::uint8_t* data, std::int32_t count)>;

// Where an item's bytes come from: its in-memory data when it has some, else its file.
struct TItemDataSource {
    TStream* Data = nullptr;
    std::string FilePath; // opened read-only just for the copy when Data is null
};

// The item a data path works for, for messages: its 0-based index and archive name.
struct TItemIdentity {
    std::int32_t Index = 0;
    std::string ArchiveName;
};

// "Ошибка доступа к данным элемента №<index> \"<name>\"." + CR LF + the caught exception's
// class name + ": " + its message.
EZipWriterWrite DataAccessError(const TItemIdentity& item, const std::exception& caught);

// "Ошибка записи данных элемента №<index> \"<name>\"."
EZipWriterWrite DataMismatchError(const TItemIdentity& item);

// Copies the source unchanged into the archive through one 65,535-byte buffer and returns
// the CRC-32 of the bytes copied. Raises EZipWriterWrite (the mismatch message) when the
// count copied differs from the source's size at the end, or from expectedSize (the size
// the item's records will state) unless that is negative. A file source is opened and
// closed here, and every failure between the two (the mismatch included) is raised as the
// data-access EZipWriterWrite; EAbort always passes unchanged.
std::uint32_t StoredCopy(const TItemDataSource& source, TStream& archive, const TItemIdentity& item,
                         TItemProgressSink& progress, std::int64_t expectedSize = -1,
                         const TItemDataObserver& observer = {});

// Deflates the source (raw deflate, window bits -15, memory level 8, default strategy, the
// zlib level of the given compression level) into the archive and returns the CRC-32 of
// the bytes read. Only the bytes the source holds when the copy starts are taken; when
// their count is not uncompressedSize (the size the item's records will state), the
// mismatch EZipWriterWrite is raised after the copy, as for the stored copy. The
// compressor is finished exactly once, also after a failed copy; a failure of finishing
// is the one that propagates. A file source is closed before the compressor is finished;
// failures from its opening to its closing are raised as the data-access EZipWriterWrite
// (EAbort passes unchanged), failures of finishing as they are. threads: the compressor's
// (DeflateThreadCount); the bytes are the same for any count.
std::uint32_t DeflateChain(const TItemDataSource& source, TStream& archive, std::int64_t uncompressedSize,
                           TZipCompressionLevel level, const TItemIdentity& item, TItemProgressSink& progress,
                           const TItemDataObserver& observer = {}, std::int32_t threads = 0);

} // namespace zpack
