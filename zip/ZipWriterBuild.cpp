// The archive build: the file around it, the loop over the items with its failure
// answers, and the writing of one item's local-header space, data and name.
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "zip/ZipWriter.h"

#include <numeric>

namespace zpack {

namespace {

// Building is true for exactly the span of a build, however it ends.
class TBuildingScope {
public:
    explicit TBuildingScope(bool& building) : building_(building) { building_ = true; }
    ~TBuildingScope() { building_ = false; }
    TBuildingScope(const TBuildingScope&) = delete;
    TBuildingScope& operator=(const TBuildingScope&) = delete;

private:
    bool& building_;
};

} // namespace

std::string TZipWriter::ItemLabel(std::int32_t index, const std::string& archiveName)
{
    return "№" + std::to_string(index) + " \"" + archiveName + "\"";
}

template <typename Change>
void TZipWriter::ChangeItemWhileBuilding(Change change)
{
    building_ = false;
    try {
        change();
    } catch (...) {
        building_ = true;
        throw;
    }
    building_ = true;
}

TArchiveBuildResult TZipWriter::BuildArchive(const std::string& path)
{
    if (items_.empty())
        return TArchiveBuildResult::abrFailed; // and no file is touched
    CheckArchiveComment();
    TArchiveBuildResult result;
    {
        // On an exception the stream's destructor closes the file and leaves it as written.
        TFileStream file(path, TFileStream::TMode::fmCreate);
        result = WriteArchive(file);
        // A file about to be deleted is neither flushed nor checked at closing: no failure
        // there may keep it on disk.
        if (result == TArchiveBuildResult::abrDone || result == TArchiveBuildResult::abrPartial) {
            if (FlushArchive)
                file.FlushToDisk();
            file.Close();
        }
    }
    if (result == TArchiveBuildResult::abrFailed || result == TArchiveBuildResult::abrAborted)
        DeleteFile(path);
    return result;
}

struct TZipWriter::TSubstitution {
    std::int32_t Item = -1; // none
    std::string File;
    bool DeleteAfterWrite = false;
    // What the item held before, to be put back as it was.
    std::string OwnSourcePath;
    WIN32_FILE_ATTRIBUTE_DATA OwnAttributes;
};

void TZipWriter::BeginSubstitution(TSubstitution& substitution, std::int32_t index, const std::string& file,
                                   bool deleteAfterWrite)
{
    TZipWriterItem& item = items_[static_cast<std::size_t>(index)];
    // A second substitute for the same item must not become the source to go back to.
    if (substitution.Item != index) {
        substitution.Item = index;
        substitution.OwnSourcePath = item.SourcePath();
        substitution.OwnAttributes = item.fileAttributes_;
    }
    substitution.File = file;
    substitution.DeleteAfterWrite = deleteAfterWrite;
    // Taken only when it names an existing file; else the item retries its own source.
    ChangeItemWhileBuilding([&] { item.SetSourcePath(file); });
}

void TZipWriter::EndSubstitution(TSubstitution& substitution, bool written)
{
    TZipWriterItem& item = items_[static_cast<std::size_t>(substitution.Item)];
    // Only a substitute that the item really took is ours to delete.
    if (written && substitution.DeleteAfterWrite && item.names_.SourcePath() == substitution.File) {
        SetFileAttributes(substitution.File, FILE_ATTRIBUTE_NORMAL);
        DeleteFile(substitution.File);
    }
    // Put back as it was, also when the item's own file is gone by now.
    if (item.names_.SourcePath() != substitution.OwnSourcePath) {
        item.names_.SetSourcePath(substitution.OwnSourcePath);
        item.fileAttributes_ = substitution.OwnAttributes;
        if (item.rare_)
            item.rare_->DataStream.reset();
    }
    substitution = TSubstitution{};
}

TArchiveBuildResult TZipWriter::WriteArchive(TStream& stream)
{
    maxVersionNeeded_ = 0;
    totalPercent_ = 0;
    TBuildingScope building(building_);
    if (items_.empty())
        return TArchiveBuildResult::abrFailed;
    CheckArchiveComment();

    centralDirectory_.assign(items_.size(), TEntryRecord{});
    totalItemsSize_ = std::accumulate(items_.begin(), items_.end(), std::int64_t{0},
                                      [](std::int64_t sum, const auto& item) { return sum + item.UncompressedSize(); });
    processedSize_ = 0;
    excludedCount_ = 0;
    std::int32_t written = 0;
    TArchiveBuildResult result = TArchiveBuildResult::abrDone;
    TSubstitution substitution;

    std::int32_t i = 0;
    bool itemsWrittenRaised = false;
    for (;;) {
        if (i == ItemCount()) {
            if (!OnItemsWritten || itemsWrittenRaised)
                break;
            itemsWrittenRaised = true;
            const std::size_t before = items_.size();
            OnItemsWritten(*this);
            // The items added just now are written like the others.
            centralDirectory_.resize(items_.size(), TEntryRecord{});
            for (std::size_t added = before; added < items_.size(); ++added)
                totalItemsSize_ += items_[added].UncompressedSize();
            continue;
        }
        const std::int64_t start = stream.Position();
        try {
            WriteItem(stream, i);
        } catch (const EAbort&) {
            if (substitution.Item == i)
                EndSubstitution(substitution, false);
            return TArchiveBuildResult::abrAborted;
        } catch (const std::exception& error) {
            // Nothing of the failed attempt stays in the archive.
            stream.SetSize(start);
            stream.SetPosition(start);
            auto action = TItemFailureAction::ifaSkip;
            std::string substitutePath;
            TMemoryStream substituteData;
            if (OnItemFailure)
                OnItemFailure(*this, error, i, action, substitutePath, substituteData);
            switch (action) {
            case TItemFailureAction::ifaSkip:
                if (substitution.Item == i)
                    EndSubstitution(substitution, false);
                centralDirectory_[static_cast<std::size_t>(i)].Excluded = true;
                ++excludedCount_;
                ++i;
                result = TArchiveBuildResult::abrPartial;
                break;
            case TItemFailureAction::ifaAbort:
                if (substitution.Item == i)
                    EndSubstitution(substitution, false);
                return TArchiveBuildResult::abrAborted;
            case TItemFailureAction::ifaUseOtherFile:
            case TItemFailureAction::ifaUseOtherFileThenDelete:
                BeginSubstitution(substitution, i, substitutePath,
                                  action == TItemFailureAction::ifaUseOtherFileThenDelete);
                break;
            case TItemFailureAction::ifaUseOtherData: {
                TZipWriterItem& item = items_[static_cast<std::size_t>(i)];
                ChangeItemWhileBuilding([&] { item.ReplaceData(substituteData); });
                break;
            }
            case TItemFailureAction::ifaRetry:
            default: // any value outside the list retries too
                break;
            }
            continue;
        }
        ++written;
        if (substitution.Item == i)
            EndSubstitution(substitution, true);
        ++i;
    }

    if (written == 0) {
        stream.SetSize(stream.Position());
        return TArchiveBuildResult::abrFailed;
    }
    WriteLocalHeaders(stream);
    WriteCentralDirectory(stream);
    WriteEndRecords(stream);
    return result;
}

void TZipWriter::CheckArchiveComment() const
{
    if (AnsiToOem(ArchiveComment).size() > kZipMax16)
        throw EZipWriter("Комментарий архива длиннее 65535 байт.");
}

void TZipWriter::WriteItem(TStream& stream, std::int32_t index)
{
    TZipWriterItem& item = items_[static_cast<std::size_t>(index)];
    const std::string archiveName = item.ArchiveName();
    if (item.names_.SourcePath().empty() && item.DataStream() == nullptr)
        throw EZipWriter("Данные элемента " + ItemLabel(index, archiveName) + " отсутствуют");
    // This writer has no cipher: an item that asks for one is never written in the clear.
    if (!item.Password().empty())
        throw EZipWriter("Элемент " + ItemLabel(index, archiveName) +
                         " задан с паролем, а шифрование не поддерживается.");
    // The length fields hold 16 bits: a longer text would make every record after it
    // unreadable. The name is not quoted: it is what is too long.
    const std::string name = EncodeEntryText(archiveName, item.UseUtf8Names());
    if (name.size() > kZipMax16)
        throw EZipWriter("Имя элемента №" + std::to_string(index) + " длиннее 65535 байт.");
    const std::size_t commentLength = EncodeEntryText(item.ItemComment(), item.UseUtf8Names()).size();
    if (commentLength > kZipMax16)
        throw EZipWriter("Комментарий элемента " + ItemLabel(index, archiveName) + " длиннее 65535 байт.");

    currentItem_ = index;
    RaiseItemProgress(TItemProgressStage::ipsItemStart);
    try {
        // Zeroed again, so that a retried item keeps nothing of its failed attempt.
        TEntryRecord& record = centralDirectory_[static_cast<std::size_t>(index)];
        record = TEntryRecord{};
        record.Flags = ItemFlags(item.CompressionLevel(), item.UseDataDescriptor());
        if (item.UseUtf8Names())
            record.Flags |= kZipFlagUtf8;
        record.Method = static_cast<std::uint8_t>(ItemMethod(item.CompressionLevel()));
        record.UncompressedSize = static_cast<std::uint64_t>(item.UncompressedSize());
        const WIN32_FILE_ATTRIBUTE_DATA& attributes = item.FileAttributes();
        const TDosDateTime dos = FileTimeToDosDateTime(attributes.ftLastWriteTime);
        record.DosTime = dos.Time;
        record.DosDate = dos.Date;
        record.LastWriteTime = attributes.ftLastWriteTime;
        record.LastAccessTime = attributes.ftLastAccessTime;
        record.CreationTime = attributes.ftCreationTime;
        record.ExternalAttributes = attributes.dwFileAttributes;
        record.NameLength = static_cast<std::uint16_t>(name.size());
        record.CommentLength = static_cast<std::uint16_t>(commentLength);
        record.LocalHeaderOffset = static_cast<std::uint64_t>(stream.Position());
        record.LocalZip64 = SizesMayPass32Bits(record.UncompressedSize, record.Method);

        // Reserve the local header, the name and the local ZIP64 field; the header and the
        // field are filled in once the sizes are known, by the local-header pass.
        const std::int64_t headerEnd = stream.Position() + static_cast<std::int64_t>(TLocalFileHeaderLayout::Size);
        const std::int64_t dataStart = headerEnd + static_cast<std::int64_t>(name.size()) +
                                       (record.LocalZip64 ? static_cast<std::int64_t>(TZip64LocalExtraLayout::Size) : 0);
        stream.SetSize(dataStart);
        stream.Seek(0, TSeekOrigin::soEnd);

        if (!item.IsFolder()) {
            TItemDataSource source;
            source.Data = item.DataStream();
            if (source.Data == nullptr)
                source.FilePath = item.SourcePath();
            TItemDataObserver observer;
            if (OnItemData) {
                observer = [this, index](const std::uint8_t* data, std::int32_t count) {
                    OnItemData(*this, index, data, count);
                };
            }
            const TItemIdentity identity{index, archiveName};
            record.Crc32 = item.CompressionLevel() == TZipCompressionLevel::zclStore
                               ? StoredCopy(source, stream, identity, *this, item.UncompressedSize(), observer)
                               : DeflateChain(source, stream, item.UncompressedSize(), item.CompressionLevel(),
                                              identity, *this, observer, DeflateThreads);
            record.CompressedSize = static_cast<std::uint64_t>(stream.Size() - dataStart);
            // Sizes past 32 bits need the local ZIP64 field, reserved only when they could
            // come; a compressor that grew the data beyond the margin is caught here.
            if (!record.LocalZip64 && record.CompressedSize > kZipMax32)
                throw EZipWriterWrite("Ошибка записи данных элемента " + ItemLabel(index, archiveName) + ".");
        }
        processedSize_ += item.UncompressedSize();

        stream.SetPosition(headerEnd);
        stream.WriteBuffer(name.data(), static_cast<std::int32_t>(name.size()));
        if (item.UseDataDescriptor()) {
            const std::size_t descriptor =
                record.LocalZip64 ? TDataDescriptorLayout::Zip64Size : TDataDescriptorLayout::Size;
            stream.SetSize(stream.Size() + static_cast<std::int64_t>(descriptor));
        }
        stream.Seek(0, TSeekOrigin::soEnd);
    } catch (...) {
        RaiseItemProgress(TItemProgressStage::ipsItemEnd);
        throw;
    }
    RaiseItemProgress(TItemProgressStage::ipsItemEnd);
}

} // namespace zpack
