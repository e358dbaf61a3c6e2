// The writer's item: its settings and the operations that repoint or replace its data.
#include "platform/CodePage.h"
#include "zip/ZipWriter.h"

namespace zpack {

namespace {

// Archive names of this many characters or more are refused.
constexpr std::size_t kMaxArchiveNameChars = 260;

// The text getters return references, so the empty answer has to be an object that outlives the
// call.
const std::string kNoText;

} // namespace

TZipWriterItem::TZipWriterItem(TZipWriter& owner, const std::string& sourcePath, const std::string& archiveName,
                               const WIN32_FILE_ATTRIBUTE_DATA& attributes)
    : owner_(owner), names_(sourcePath, archiveName), fileAttributes_(attributes), useUtf8Names_(owner.UseUtf8Names)
{
}

// Creates the rare fields on first use. The getters test rare_ themselves instead, so that reading
// an item never allocates.
TZipWriterItem::TRareFields& TZipWriterItem::Rare()
{
    if (!rare_)
        rare_ = std::make_unique<TRareFields>();
    return *rare_;
}

const std::string& TZipWriterItem::ItemComment() const
{
    return rare_ ? rare_->ItemComment : kNoText;
}

const std::string& TZipWriterItem::Password() const
{
    return rare_ ? rare_->Password : kNoText;
}

std::int64_t TZipWriterItem::UncompressedSize() const
{
    // The size of the data the item has: its replacement, else its file as captured.
    return rare_ && rare_->DataStream ? rare_->DataSize : fileAttributes_.FileSize();
}

TMemoryStream* TZipWriterItem::DataStream() const
{
    return rare_ ? rare_->DataStream.get() : nullptr;
}

bool TZipWriterItem::Locked() const
{
    return owner_.Building();
}

void TZipWriterItem::SetCompressionLevel(TZipCompressionLevel level)
{
    // During a build the change is dropped silently: no exception, and the old level stays.
    if (!Locked())
        compressionLevel_ = level;
}

void TZipWriterItem::SetUseDataDescriptor(bool value)
{
    if (!Locked())
        useDataDescriptor_ = value;
}

void TZipWriterItem::SetPassword(const std::string& password)
{
    // An empty password allocates nothing on an item without rare fields, but once they exist it
    // must be stored, to clear an earlier one.
    if (!Locked() && (rare_ || !password.empty()))
        Rare().Password = password;
}

void TZipWriterItem::SetItemComment(const std::string& comment)
{
    if (!Locked() && (rare_ || !comment.empty()))
        Rare().ItemComment = comment;
}

void TZipWriterItem::SetSourcePath(const std::string& path)
{
    if (Locked())
        return;
    // Filled apart from the item, so that a missing file or a failed query leaves its path,
    // attributes and replacement data as they were.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!FileExists(path) || !GetFileAttributesEx(path, attributes))
        return;
    fileAttributes_ = attributes;
    names_.SetSourcePath(path);
    // Without the replacement, UncompressedSize() goes back to the file's size; the DataSize left
    // behind is then not read there.
    if (rare_)
        rare_->DataStream.reset();
}

void TZipWriterItem::SetArchiveName(const std::string& name)
{
    // Tested before the length, so a name of 260 characters throws only while no build runs.
    if (Locked())
        return;
    // Characters, not bytes: a Cyrillic letter takes two bytes of UTF-8.
    if (CharacterCount(name) >= kMaxArchiveNameChars)
        throw EZipWriterItem("Слишком длинный путь.");
    names_.SetArchiveName(name);
}

void TZipWriterItem::ReplaceData(TStream& data)
{
    // An empty stream changes nothing: the item keeps the data and source path it had.
    if (Locked() || data.Size() == 0)
        return;
    TRareFields& rare = Rare();
    if (!rare.DataStream)
        rare.DataStream = std::make_unique<TMemoryStream>();
    rare.DataStream->Clear();
    rare.DataStream->CopyFrom(data, 0);
    rare.DataSize = rare.DataStream->Size();
    // Only the path goes; fileAttributes_ stays and still counts in IsFolder().
    names_.SetSourcePath({});
}

bool TZipWriterItem::IsFolder() const
{
    // Either sign is enough: "docs/" is a folder whatever the attributes say.
    const std::string_view name = names_.ArchiveName();
    return (fileAttributes_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (!name.empty() && name.back() == '/');
}

} // namespace zpack
