// The small types of the ZIP writer: its enumerations and its exception classes.
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <ostream>

namespace zpack {

// How an item's data is packed: zclStore copies it (ZIP method 0), the other three
// deflate it (method 8) at zlib levels 1, default and 9.
enum class TZipCompressionLevel : std::uint8_t { zclStore, zclFastest, zclNormal, zclMaximum };

// The outcome of an archive build.
enum class TArchiveBuildResult : std::uint8_t {
    abrDone,    // every item is in the archive; the file is kept
    abrFailed,  // no item, or no item could be written; no file remains
    abrAborted, // cancelled by OnItemProgress or stopped by OnItemFailure; no file remains
    abrPartial, // complete without the items that failed; the file is kept
};

// The answer of OnItemFailure. A value outside the list acts as ifaRetry.
enum class TItemFailureAction : std::uint8_t {
    ifaRetry,                  // write the same item again
    ifaSkip,                   // leave the item out (the default)
    ifaAbort,                  // end the build with abrAborted
    ifaUseOtherFile,           // write the item from the substitute file, then point it back
    ifaUseOtherFileThenDelete, // the same, and delete the substitute once it is in the archive
    ifaUseOtherData,           // replace the item's data by the substitute bytes and retry
};

// The moments at which OnItemProgress is raised for the current item.
enum class TItemProgressStage : std::uint8_t {
    ipsItemStart,  // writing the item begins
    ipsDataStart,  // its source is open and copying begins
    ipsData,       // after each block of data
    ipsDataDone,   // the data is completely copied
    ipsItemEnd,    // writing the item ends, also after a failure
    ipsDataFailed, // copying failed; the failure goes on after this stage
};

// Names for test output and diagnostics.
const char* ToString(TZipCompressionLevel level);
const char* ToString(TArchiveBuildResult result);
const char* ToString(TItemFailureAction action);
const char* ToString(TItemProgressStage stage);

inline std::ostream& operator<<(std::ostream& out, TZipCompressionLevel v) { return out << ToString(v); }
inline std::ostream& operator<<(std::ostream& out, TArchiveBuildResult v) { return out << ToString(v); }
inline std::ostream& operator<<(std::ostream& out, TItemFailureAction v) { return out << ToString(v); }
inline std::ostream& operator<<(std::ostream& out, TItemProgressStage v) { return out << ToString(v); }

// Errors of the writer and its build. EZipWriterItem comes from an item operation,
// EZipWriterWrite from writing an item's data.
ZPACK_DECLARE_EXCEPTION(EZipWriter, Exception);
ZPACK_DECLARE_EXCEPTION(EZipWriterItem, EZipWriter);
ZPACK_DECLARE_EXCEPTION(EZipWriterWrite, EZipWriter);

} // namespace zpack
