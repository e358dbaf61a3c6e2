// The writer object: construction, item access and the progress events of a build.
#include "zip/ZipWriter.h"

#include <cmath>

namespace zpack {

// Like the overloads below, returns a string literal, which the caller must not free. The switch
// has no default, so a value that matches no enumerator falls through to the "(?)" text.
const char* ToString(TZipCompressionLevel level)
{
    switch (level) {
    case TZipCompressionLevel::zclStore: return "zclStore";
    case TZipCompressionLevel::zclFastest: return "zclFastest";
    case TZipCompressionLevel::zclNormal: return "zclNormal";
    case TZipCompressionLevel::zclMaximum: return "zclMaximum";
    }
    return "TZipCompressionLevel(?)";
}

const char* ToString(TArchiveBuildResult result)
{
    switch (result) {
    case TArchiveBuildResult::abrDone: return "abrDone";
    case TArchiveBuildResult::abrFailed: return "abrFailed";
    case TArchiveBuildResult::abrAborted: return "abrAborted";
    case TArchiveBuildResult::abrPartial: return "abrPartial";
    }
    return "TArchiveBuildResult(?)";
}

const char* ToString(TItemFailureAction action)
{
    switch (action) {
    case TItemFailureAction::ifaRetry: return "ifaRetry";
    case TItemFailureAction::ifaSkip: return "ifaSkip";
    case TItemFailureAction::ifaAbort: return "ifaAbort";
    case TItemFailureAction::ifaUseOtherFile: return "ifaUseOtherFile";
    case TItemFailureAction::ifaUseOtherFileThenDelete: return "ifaUseOtherFileThenDelete";
    case TItemFailureAction::ifaUseOtherData: return "ifaUseOtherData";
    }
    return "TItemFailureAction(?)";
}

const char* ToString(TItemProgressStage stage)
{
    switch (stage) {
    case TItemProgressStage::ipsItemStart: return "ipsItemStart";
    case TItemProgressStage::ipsDataStart: return "ipsDataStart";
    case TItemProgressStage::ipsData: return "ipsData";
    case TItemProgressStage::ipsDataDone: return "ipsDataDone";
    case TItemProgressStage::ipsItemEnd: return "ipsItemEnd";
    case TItemProgressStage::ipsDataFailed: return "ipsDataFailed";
    }
    return "TItemProgressStage(?)";
}

// Delegates, so that the settings are assigned in one place.
TZipWriter::TZipWriter() : TZipWriter(false, TZipCompressionLevel::zclNormal, std::string())
{
}

TZipWriter::TZipWriter(bool useDataDescriptor, TZipCompressionLevel compressionLevel, const std::string& password)
    : UseDataDescriptor(useDataDescriptor), CompressionLevel(compressionLevel), Password(password)
{
}

TZipWriter::~TZipWriter() = default;

TZipWriterItem& TZipWriter::Items(std::int32_t index) const
{
    // Tested while still signed: cast to size_t, -1 would become a huge index. In an empty writer
    // every index is refused.
    if (index < 0 || index >= ItemCount())
        throw EZipWriter("List index out of bounds (" + std::to_string(index) + ")");
    // An item may be changed through a const writer: constness covers the item list only.
    return const_cast<TZipWriterItem&>(items_[static_cast<std::size_t>(index)]);
}

namespace {

// round(part / (whole / 100)), halves to even (the default floating-point rounding mode).
std::int64_t RoundedPercent(std::int64_t part, std::int64_t whole)
{
    // With a whole of 200, a part of 1 gives 0.5 and rounds to 0, while 3 gives 1.5 and rounds to
    // 2. The caller must rule out a whole of 0, which would divide by zero.
    return static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(part) / (static_cast<double>(whole) / 100.0)));
}

} // namespace

// Works on the build's state: currentItem_ must be a valid index, or Items raises. The total is
// recomputed only at ipsData; other stages pass on its last value, and without a listener it is
// not updated at all.
void TZipWriter::RaiseItemProgress(TItemProgressStage stage)
{
    // Nobody listens: no percentages are computed.
    if (!OnItemProgress)
        return;
    // Stays 0 for the start stages and for a failure.
    std::int64_t itemPercent = 0;
    switch (stage) {
    case TItemProgressStage::ipsData: {
        // No stream counts as size 0, which is reported as 100 percent, as is an empty one; this
        // also avoids the division by zero.
        const std::int64_t size = progressStream_ != nullptr ? progressStream_->Size() : 0;
        const std::int64_t position = progressStream_ != nullptr ? progressStream_->Position() : 0;
        itemPercent = size == 0 ? 100 : RoundedPercent(position, size);
        // At position 50, with 150 bytes processed and 400 in total, this gives 50. processedSize_
        // must not yet include the current item, whose bytes would then count twice.
        totalPercent_ = totalItemsSize_ == 0 ? 100 : RoundedPercent(position + processedSize_, totalItemsSize_);
        break;
    }
    case TItemProgressStage::ipsDataDone:
    case TItemProgressStage::ipsItemEnd:
        itemPercent = 100;
        break;
    case TItemProgressStage::ipsItemStart:
    case TItemProgressStage::ipsDataStart:
    case TItemProgressStage::ipsDataFailed:
        break;
    }
    bool cancel = false;
    // The name is a temporary that lives only until the call returns, so a handler that needs it
    // later must copy it.
    OnItemProgress(*this, Items(currentItem_).ArchiveName(), static_cast<std::uint8_t>(itemPercent),
                   static_cast<std::uint8_t>(totalPercent_), cancel, stage);
    // Looked at only after the handler returns, and at every stage, so code that raises progress
    // must be ready for an exception there.
    if (cancel)
        throw EAbort();
}

} // namespace zpack
