// Adding content to the writer: single files, folder entries, folder walks, entry lists.
// Adding reads attributes only; the data is read when the archive is built.
#include "zip/ZipWriter.h"

#include <algorithm>

namespace zpack {

namespace {

// "." and ".." resolved, relative paths starting with "." put under the current folder.
std::string Canonicalize(const std::string& path)
{
    return path.empty() ? std::string() : CanonicalizePath(path);
}

std::string ToArchiveSeparators(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string LastComponent(std::string path)
{
    while (path.size() > 1 && IsPathDelimiter(path.back()))
        path.pop_back();
    return ExtractFileName(path);
}

} // namespace

TZipWriterItem& TZipWriter::AppendItem(const std::string& sourcePath, const std::string& archiveName,
                                       const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    return items_.emplace_back(*this, sourcePath, archiveName, attributes);
}

std::int32_t TZipWriter::AddSourceFile(const std::string& sourcePath, const std::string& archiveName)
{
    const std::string path = Canonicalize(sourcePath);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesEx(path, attributes))
        return -1;
    return AddSourceFileWithAttributes(path, attributes, archiveName);
}

std::int32_t TZipWriter::AddSourceFileWithAttributes(const std::string& sourcePath,
                                                     const WIN32_FILE_ATTRIBUTE_DATA& attributes,
                                                     const std::string& archiveName)
{
    const std::string path = Canonicalize(sourcePath);
    if (!FileExists(path))
        return -1;
    const std::string name = archiveName.empty() ? LastComponent(path) : ToArchiveSeparators(archiveName);
    TZipWriterItem& item = AppendItem(path, name, attributes);
    item.compressionLevel_ = CompressionLevel;
    if (!Password.empty())
        item.Rare().Password = Password;
    item.useDataDescriptor_ = UseDataDescriptor;
    return LastIndex();
}

std::int32_t TZipWriter::AddFolderEntry(const std::string& name, const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    if (name.empty())
        return -1;
    std::string folder = ToArchiveSeparators(name);
    if (folder.back() != '/')
        folder += '/';
    // A folder has no data to compress or protect: stored, no password, no descriptor.
    AppendItem(folder, folder, attributes).compressionLevel_ = TZipCompressionLevel::zclStore;
    return LastIndex();
}

std::int32_t TZipWriter::AddSourceFolder(const std::string& archiveFolder, const std::string& sourceFolder,
                                         const std::string& pattern, bool recursive)
{
    const std::string prefix = archiveFolder.empty() ? std::string()
                                                     : IncludeTrailingPathDelimiter(ToArchiveSeparators(archiveFolder));
    const std::string base = IncludeTrailingPathDelimiter(Canonicalize(sourceFolder));
    const std::string mask = pattern.empty() ? std::string("*.*") : pattern;

    // The walk starts on the path of the top folder itself, so that a link inside it to
    // the top folder is not entered either. The "." entry names the folder itself.
    std::vector<TFolderId> walkPath;
    const auto self = FindFiles(base, ".");
    if (!self.empty())
        walkPath.push_back({self.front().Device, self.front().Inode});
    return WalkFolder(prefix, base, mask, recursive, walkPath);
}

std::int32_t TZipWriter::WalkFolder(const std::string& archivePrefix, const std::string& base,
                                    const std::string& pattern, bool recursive, std::vector<TFolderId>& walkPath)
{
    // The listing is complete (and its folder closed) before any entry is handled.
    const std::vector<TFindEntry> entries = FindFiles(base, pattern);
    std::int32_t count = 0;
    for (const TFindEntry& entry : entries) {
        if (entry.Name == ".") {
            if (AddFolderEntries)
                AddFolderEntry(archivePrefix, entry.Attributes); // not counted; no entry for an empty prefix
        } else if (entry.Name == "..") {
            continue;
        } else if (entry.IsDirectory()) {
            if (!recursive)
                continue;
            // Symbolic links are followed, so a link to a folder on the current path would
            // lead round in a circle: such a folder is not entered again.
            const TFolderId id{entry.Device, entry.Inode};
            if (std::find(walkPath.begin(), walkPath.end(), id) != walkPath.end())
                continue;
            walkPath.push_back(id);
            count += WalkFolder(archivePrefix + entry.Name + "/", base + entry.Name + "/", pattern, recursive,
                                walkPath);
            walkPath.pop_back();
        } else if (AddSourceFileWithAttributes(base + entry.Name, entry.Attributes, archivePrefix + entry.Name) >= 0) {
            ++count;
        }
    }
    return count;
}

std::int32_t TZipWriter::AddEntryList(const TArchiveEntryList& entries, bool recursive)
{
    std::int32_t count = 0;
    for (const TArchiveEntry& entry : entries) {
        if (DirectoryExists(entry.Path))
            count += AddSourceFolder(entry.Name, entry.Path, std::string(), recursive);
        else if (AddSourceFile(entry.Path, entry.Name) >= 0)
            ++count;
    }
    return count;
}

std::int32_t TZipWriter::AddEntryList(const std::vector<std::string>& lines, bool recursive)
{
    return AddEntryList(ParseEntryLines(lines), recursive);
}

} // namespace zpack
