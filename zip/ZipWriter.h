// The ZIP writer: items collected from files, folders and entry lists, written in one
// build into an archive with deflate, ZIP64 and NTFS time records.
//
// A writer is created, filled with items (adding reads only attributes, never data),
// built once with BuildArchive and destroyed with its items. It is used by one thread at a
// time; its events run on the building thread.
#pragma once

#include "platform/FileSystem.h"
#include "platform/MemoryStream.h"
#include "zip/ArchiveEntryList.h"
#include "zip/ZipDataPaths.h"
#include "zip/ZipItemNames.h"
#include "zip/ZipRecords.h"
#include "zip/ZipWriterTypes.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zpack {

class TZipWriter;

// One entry of the archive to be: where its data comes from and how it is written.
// Owned by its writer. Every setter does nothing while the writer is building.
class TZipWriterItem {
public:
    // The archive name is stored as given; the writer's level, password and descriptor
    // settings are not copied here (the add operations do that).
    TZipWriterItem(TZipWriter& owner, const std::string& sourcePath, const std::string& archiveName,
                   const WIN32_FILE_ATTRIBUTE_DATA& attributes);
    TZipWriterItem(const TZipWriterItem&) = delete;
    TZipWriterItem& operator=(const TZipWriterItem&) = delete;

    TZipWriter& Owner() const { return owner_; }
    const std::string& ItemComment() const;
    // Canonical path of the source file; for a folder entry the archive name; empty once
    // the data was replaced.
    std::string SourcePath() const { return std::string(names_.SourcePath()); }
    // Path inside the archive, "/" as separator.
    std::string ArchiveName() const { return std::string(names_.ArchiveName()); }
    const std::string& Password() const;
    TZipCompressionLevel CompressionLevel() const { return compressionLevel_; }
    bool UseDataDescriptor() const { return useDataDescriptor_; }
    // Bytes of data, as captured when the item was added (or its data replaced).
    std::int64_t UncompressedSize() const;
    // The replacement data, or null when the data comes from SourcePath.
    TMemoryStream* DataStream() const;
    const WIN32_FILE_ATTRIBUTE_DATA& FileAttributes() const { return fileAttributes_; }
    bool UseUtf8Names() const { return useUtf8Names_; }

    void SetCompressionLevel(TZipCompressionLevel level);
    void SetUseDataDescriptor(bool value);
    // The writer never encrypts: an item with a password fails when it is written.
    void SetPassword(const std::string& password);
    void SetItemComment(const std::string& comment);
    // Points the item at another existing regular file (path kept as given) and takes its
    // attributes and size; drops replacement data. Anything else is silently ignored.
    void SetSourcePath(const std::string& path);
    // Raises EZipWriterItem "Слишком длинный путь." for 260 characters or more.
    void SetArchiveName(const std::string& name);
    // Copies the whole stream (from its start) as the item's data; an empty stream is
    // ignored. SourcePath becomes empty; the attributes stay.
    void ReplaceData(TStream& data);

    // True when the attributes carry the directory bit or the archive name ends in "/".
    bool IsFolder() const;

private:
    friend class TZipWriter;

    // What few items have: kept apart, so that an ordinary item stays small.
    struct TRareFields {
        std::string ItemComment;
        std::string Password;
        std::unique_ptr<TMemoryStream> DataStream;
        std::int64_t DataSize = 0; // as captured when the data was replaced
    };
    TRareFields& Rare();
    bool Locked() const;

    TZipWriter& owner_;
    TItemNames names_;
    std::unique_ptr<TRareFields> rare_; // null while the item has none of them
    WIN32_FILE_ATTRIBUTE_DATA fileAttributes_;
    TZipCompressionLevel compressionLevel_ = TZipCompressionLevel::zclNormal;
    bool useDataDescriptor_ = false;
    bool useUtf8Names_ = false;
};

// Raised for the current item at each stage. itemPercent and totalPercent are 0..100;
// setting cancel ends the build with abrAborted.
using TItemProgressEvent =
    std::function<void(TZipWriter& writer, const std::string& archiveName, std::uint8_t itemPercent,
                       std::uint8_t totalPercent, bool& cancel, TItemProgressStage stage)>;

// Raised when writing item index failed with error (the archive is already cut back to
// where the item began). action starts as ifaSkip; substitutePath and substituteData (an
// empty stream owned by the build) serve the ifaUseOther... answers.
using TItemFailureEvent =
    std::function<void(TZipWriter& writer, const std::exception& error, std::int32_t index,
                       TItemFailureAction& action, std::string& substitutePath, TMemoryStream& substituteData)>;

// Asked for extra blocks of item itemIndex's central header, blockNumber 0, 1, 2, ...
// until data stays empty. headerId starts at 0; IDs 0, 1 and 10 are refused, as is data
// of more than 65535 bytes (EZipWriter, which ends the build).
using TCentralExtraDataEvent = std::function<void(TZipWriter& writer, std::int32_t itemIndex,
                                                  std::int32_t blockNumber, std::uint16_t& headerId,
                                                  TMemoryStream& data)>;

// Raised with the source bytes of item itemIndex as the build reads them to pack them:
// first with count 0 (data null) when its copy starts, again for a retried item, then with
// each block in order. An item the build finishes with no failure has had exactly the bytes
// that its entry holds. Not raised for folder entries.
using TItemDataEvent =
    std::function<void(TZipWriter& writer, std::int32_t itemIndex, const std::uint8_t* data, std::int32_t count)>;

// Raised once in a build, when every item added before it has been written or left out
// (not after a cancel or an abort): items added in it (by the add operations) are then
// written after the others, before the directory. So an entry whose data depends on the
// entries before it, a manifest of their digests, can be made once they are packed. What it
// raises passes out of the build, as a failure of OnItemFailure does.
using TItemsWrittenEvent = std::function<void(TZipWriter& writer)>;

class TZipWriter : private TItemProgressSink {
public:
    TZipWriter();
    // The settings copied into every item added from disk.
    TZipWriter(bool useDataDescriptor, TZipCompressionLevel compressionLevel, const std::string& password);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Settings.
    bool UseDataDescriptor = false;
    TZipCompressionLevel CompressionLevel = TZipCompressionLevel::zclNormal;
    std::string Password;
    std::string ArchiveComment;    // always written in the OEM code page
    bool AddFolderEntries = false; // the folder walk also adds an entry per folder
    bool UseUtf8Names = false;     // copied into each item when it is created
    bool FlushArchive = true;      // BuildArchive flushes a kept archive to the disk before closing it
    // Threads that deflate an item past 512 KiB: 0 one per core (DeflateThreadCount). The
    // archive's bytes are the same for any count.
    std::int32_t DeflateThreads = 0;

    // Events; unassigned by default.
    TItemProgressEvent OnItemProgress;
    TCentralExtraDataEvent OnCentralExtraData;
    TItemFailureEvent OnItemFailure;
    TItemDataEvent OnItemData;
    TItemsWrittenEvent OnItemsWritten;

    // Adding. A source that does not exist (or is not a regular file) gives -1 or is not
    // counted; nothing is raised for it. An empty archive name means the file's own name.

    // Index of the new item, or -1.
    std::int32_t AddSourceFile(const std::string& sourcePath, const std::string& archiveName = {});
    std::int32_t AddSourceFileWithAttributes(const std::string& sourcePath, const WIN32_FILE_ATTRIBUTE_DATA& attributes,
                                             const std::string& archiveName = {});
    // A folder entry named name + "/" with no data, stored; -1 for an empty name.
    std::int32_t AddFolderEntry(const std::string& name, const WIN32_FILE_ATTRIBUTE_DATA& attributes);
    // Adds the files of sourceFolder whose names match pattern (fnmatch; empty or "*.*"
    // matches all) under archiveFolder; sub-folders too when recursive, when their names
    // match. A folder already on the walk's path (a link to a parent) is not entered.
    // Returns the number of file items added; folder entries are not counted.
    std::int32_t AddSourceFolder(const std::string& archiveFolder, const std::string& sourceFolder,
                                 const std::string& pattern, bool recursive);
    // One folder walk or one file per entry, in order; returns the number of items added.
    std::int32_t AddEntryList(const TArchiveEntryList& entries, bool recursive);
    // The same over "Name=Path" text lines.
    std::int32_t AddEntryList(const std::vector<std::string>& lines, bool recursive);

    std::int32_t ItemCount() const { return static_cast<std::int32_t>(items_.size()); }
    // Raises EZipWriter for an index out of range.
    TZipWriterItem& Items(std::int32_t index) const;

    // Writes the archive file at path (replacing a file there). With no items returns
    // abrFailed and leaves path alone; on abrFailed and abrAborted deletes the file.
    // Raises (leaving the file as written) when creating the file, writing headers or
    // directory, flushing or closing a kept archive, or an OnItemFailure or OnItemsWritten handler fails.
    // An item whose name or comment takes more than 65535 bytes as written fails like an
    // item whose data cannot be read (EZipWriter); an archive comment that does, or a
    // central extra field (the writer's blocks and the caller's) of more than 65535 bytes,
    // raises EZipWriter, the comment before the file is created.
    TArchiveBuildResult BuildArchive(const std::string& path);
    // Writes the archive into a stream that can seek, report its size and be resized.
    TArchiveBuildResult WriteArchive(TStream& stream);

    // Build state, as the last build left it.
    bool Building() const { return building_; }
    // One record per item, made from the compact bookkeeping of the last build.
    std::vector<TCentralDirectoryFileHeaderEx> CentralDirectory() const;
    std::uint16_t MaxVersionNeeded() const { return maxVersionNeeded_; }
    std::uint64_t CentralDirectoryOffset() const { return centralDirectoryOffset_; }
    std::int64_t TotalPercent() const { return totalPercent_; }
    std::int64_t TotalItemsSize() const { return totalItemsSize_; }
    std::int64_t ProcessedSize() const { return processedSize_; }
    std::int32_t CurrentItem() const { return currentItem_; }
    std::int32_t ExcludedCount() const { return excludedCount_; }

private:
    friend class TZipWriterItem;

    TZipWriterItem& AppendItem(const std::string& sourcePath, const std::string& archiveName,
                               const WIN32_FILE_ATTRIBUTE_DATA& attributes);
    std::int32_t LastIndex() const { return ItemCount() - 1; }
    struct TFolderId {
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        bool operator==(const TFolderId&) const = default;
    };
    std::int32_t WalkFolder(const std::string& archivePrefix, const std::string& base, const std::string& pattern,
                            bool recursive, std::vector<TFolderId>& walkPath);

    // The build, in ZipWriterBuild.cpp and ZipWriterDirectory.cpp.
    void WriteItem(TStream& stream, std::int32_t index);
    void WriteLocalHeaders(TStream& stream);
    void WriteCentralDirectory(TStream& stream);
    std::vector<std::uint8_t> CollectExtraBlocks(std::int32_t index, std::size_t ownBlocksSize);
    // The full record of item index, from its compact record.
    TCentralDirectoryFileHeaderEx ExpandRecord(std::size_t index) const;
    void CheckArchiveComment() const;
    // "№<index> \"<archive name>\"", as messages name an item.
    static std::string ItemLabel(std::int32_t index, const std::string& archiveName);
    void WriteEndRecords(TStream& stream);
    // Runs an item change that the build itself makes, past the Building guard.
    template <typename Change> void ChangeItemWhileBuilding(Change change);
    // An item that a failure answer pointed at a substitute file, until it is done.
    struct TSubstitution;
    void BeginSubstitution(TSubstitution& substitution, std::int32_t index, const std::string& file,
                           bool deleteAfterWrite);
    void EndSubstitution(TSubstitution& substitution, bool written);

    // TItemProgressSink.
    void SetProgressStream(TStream* stream) override { progressStream_ = stream; }
    void RaiseItemProgress(TItemProgressStage stage) override;

    // A deque: items never move, and need no allocation each.
    std::deque<TZipWriterItem> items_;
    std::vector<TEntryRecord> centralDirectory_;
    std::uint16_t maxVersionNeeded_ = 0;
    std::uint64_t centralDirectoryOffset_ = 0;
    std::int64_t totalPercent_ = 0;
    std::int64_t totalItemsSize_ = 0;
    std::int64_t processedSize_ = 0;
    TStream* progressStream_ = nullptr; // not owned
    std::int32_t currentItem_ = 0;
    bool building_ = false;
    std::int32_t excludedCount_ = 0;
};

} // namespace zpack
