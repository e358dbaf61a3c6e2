// The writer's item: its settings and the operations that repoint or replace its data.
#include "platform/CodePage.h"
#include "zip/ZipWriter.h"

namespace zpack {

namespace {

// Archive names of this many characters or more are refused.
constexpr std::size_t kMaxArchiveNameChars = 260;

} // namespace

TZipWriterItem::TZipWriterItem(TZipWriter& owner, const std::string& sourcePath, const std::string& archiveName,
                               const WIN32_FILE_ATTRIBUTE_DATA& attributes)
    : owner_(owner),
      sourcePath_(sourcePath),
      archiveName_(archiveName),
      uncompressedSize_(attributes.FileSize()),
      fileAttributes_(attributes),
      useUtf8Names_(owner.UseUtf8Names)
{
}

bool TZipWriterItem::Locked() const
{
    return owner_.Building();
}

void TZipWriterItem::SetCompressionLevel(TZipCompressionLevel level)
{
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
    if (!Locked())
        password_ = password;
}

void TZipWriterItem::SetItemComment(const std::string& comment)
{
    if (!Locked())
        itemComment_ = comment;
}

void TZipWriterItem::SetSourcePath(const std::string& path)
{
    if (Locked())
        return;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!FileExists(path) || !GetFileAttributesEx(path, attributes))
        return;
    fileAttributes_ = attributes;
    uncompressedSize_ = attributes.FileSize();
    sourcePath_ = path;
    dataStream_.reset();
}

void TZipWriterItem::SetArchiveName(const std::string& name)
{
    if (Locked())
        return;
    // Characters, not bytes: a Cyrillic letter takes two bytes of UTF-8.
    if (CharacterCount(name) >= kMaxArchiveNameChars)
        throw EZipWriterItem("Слишком длинный путь.");
    archiveName_ = name;
}

void TZipWriterItem::ReplaceData(TStream& data)
{
    if (Locked() || data.Size() == 0)
        return;
    if (!dataStream_)
        dataStream_ = std::make_unique<TMemoryStream>();
    dataStream_->Clear();
    dataStream_->CopyFrom(data, 0);
    uncompressedSize_ = dataStream_->Size();
    sourcePath_.clear();
}

bool TZipWriterItem::IsFolder() const
{
    return (fileAttributes_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           (!archiveName_.empty() && archiveName_.back() == '/');
}

} // namespace zpack
