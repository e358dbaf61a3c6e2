/*
 * Works on paths as text, reads file metadata, lists folders and renames files through POSIX
 * calls. A path goes through StatxFollow to AttributeDataFromStatx, which GetFileAttributesEx and
 * FindFiles share, so a file gets its attributes by the same rules whether looked up alone or
 * listed. No state is kept between calls: an answer holds for the moment of the call, and another
 * process may change the file right after. Failures come back as false, an empty result or an
 * errno value, while OpenFileState raises EOSError.
 */
#include "platform/FileSystem.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/SysCalls.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zpack {

namespace {

// Without AT_SYMLINK_NOFOLLOW a link is described by its target, and a dangling one fails. A file
// system need not supply every field asked for; stx_mask tells which ones it did.
bool StatxFollow(const std::string& path, struct statx& st)
{
    return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_INO,
                   &st) == 0;
}

TFileTime FromStatx(const struct statx_timestamp& t)
{
    return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
}

// Lets unique_ptr close the folder on every way out of FindFiles, an exception included.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

WIN32_FILE_ATTRIBUTE_DATA AttributeDataFromStatx(const struct statx& st);

} // namespace

std::string ExtractFileName(const std::string& path)
{
    // A path that ends with the delimiter gives an empty name: "a/b/" has nothing after its last
    // one.
    const auto slash = path.rfind(kPathDelim);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path)
{
    const auto slash = path.rfind(kPathDelim);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (path.empty() || path.back() == kPathDelim)
        return path;
    return path + kPathDelim;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    // An inode number is unique only within its device, so both must agree. Two paths that reach
    // nothing are not the same file.
    return !first.empty() && !second.empty() && ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string CurrentDirectory()
{
    // Given a null buffer, getcwd allocates one as long as the path needs, to be released with
    // free.
    std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

std::string RealPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : std::string();
}

// Uses the segments as a stack: "a/../../b" pushes "a", pops it, keeps the ".." left over and
// gives "../b". Where a segment before ".." is a symbolic link, the result can differ from what
// RealPath finds.
std::string CanonicalizePath(const std::string& path)
{
    if (path.empty())
        return {};
    std::string full = path;
    // Any leading dot counts, so ".cfg" is put under the current folder just as "./cfg" is.
    if (full.front() == '.')
        full = IncludeTrailingPathDelimiter(CurrentDirectory()) + full;

    const bool absolute = full.front() == kPathDelim;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= full.size()) {
        auto end = full.find(kPathDelim, start);
        if (end == std::string::npos)
            end = full.size();
        const std::string segment = full.substr(start, end - start);
        if (segment == "..") {
            // Nothing lies above the root, so "/../a" becomes "/a"; a relative path must keep a
            // ".." that has no folder to cancel.
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (!absolute)
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        // After the last segment end is full.size(), so start passes it and the loop ends.
        start = end + 1;
    }

    std::string result = absolute ? std::string(1, kPathDelim) : std::string();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            result += kPathDelim;
        result += segments[i];
    }
    // Keep a trailing separator: it marks a folder.
    if (full.back() == kPathDelim && !result.empty() && result.back() != kPathDelim)
        result += kPathDelim;
    // Every segment cancelled out, as in "a/..": the current folder is written "." because an
    // empty path would name nothing.
    if (result.empty())
        return std::string(1, '.');
    return result;
}

namespace {

WIN32_FILE_ATTRIBUTE_DATA AttributeDataFromStatx(const struct statx& st)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (S_ISDIR(st.stx_mode))
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    // The owner's write bit alone decides; group and other permissions do not show in the
    // attributes.
    if ((st.stx_mode & S_IWUSR) == 0)
        data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    data.ftLastWriteTime = FromStatx(st.stx_mtime);
    data.ftLastAccessTime = FromStatx(st.stx_atime);
    // Some file systems report a birth time of exactly 0 (1970): that means unknown too.
    if ((st.stx_mask & STATX_BTIME) != 0 && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0))
        data.ftCreationTime = FromStatx(st.stx_btime);
    // A folder keeps size 0. A file of 5 GiB (0x140000000) is split into high 1 and low
    // 0x40000000, which FileSize() joins again.
    if (!S_ISDIR(st.stx_mode)) {
        data.nFileSizeHigh = static_cast<std::uint32_t>(st.stx_size >> 32);
        data.nFileSizeLow = static_cast<std::uint32_t>(st.stx_size);
    }
    return data;
}

} // namespace

bool GetFileAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    struct statx st {};
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!StatxFollow(path, st))
        return false;
    data = AttributeDataFromStatx(st);
    return true;
}

// Setting read-only takes the write bit from everyone, clearing it gives it back to the owner
// alone: 0664 becomes 0444, then 0644. The current mode is read first so that the other permission
// bits survive chmod.
bool SetFileAttributes(const std::string& path, std::uint32_t attributes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(path.c_str(), mode) == 0;
}

std::vector<TFindEntry> FindFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<TFindEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return entries;
    // To fnmatch "*.*" demands a dot and would miss "README", so this pattern skips the matching.
    const bool matchAll = pattern.empty() || pattern == "*.*" || pattern == "*";
    // Stays empty for an empty folder, which leaves the names relative to the current folder, the
    // one opened as "." above.
    const std::string base = IncludeTrailingPathDelimiter(folder);
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (!matchAll && ::fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        struct statx st {};
        if (!StatxFollow(base + name, st))
            continue;
        TFindEntry entry;
        entry.Name = name;
        entry.Attributes = AttributeDataFromStatx(st);
        // Major number in the upper 32 bits, minor in the lower, so different devices cannot give
        // the same value.
        entry.Device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
        entry.Inode = st.stx_ino;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

TOpenFileState OpenFileState(TFileStream& file)
{
    struct stat st {};
    if (::fstat(file.Handle().Fd(), &st) != 0)
        throw EOSError(SystemErrorText());
    // Whole nanoseconds in one integer, so that states compare exactly: 2 s and 5 ns give
    // 2000000005.
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool SameFileSystem(const std::string& path, const std::string& folder)
{
    struct stat file {};
    struct stat target {};
    return ::stat(path.c_str(), &file) == 0 && ::stat(folder.empty() ? "." : folder.c_str(), &target) == 0 &&
           file.st_dev == target.st_dev;
}

int MoveFileReplacing(const std::string& from, const std::string& to)
{
    // rename needs write permission on the folder, not on the file it replaces, so a read-only
    // target has to be caught here. A missing target passes.
    if (::access(to.c_str(), F_OK) == 0 && ::access(to.c_str(), W_OK) != 0)
        return errno;
    if (SysCalls().rename(from.c_str(), to.c_str()) != 0)
        return errno;
    const std::string folder = ExtractFilePath(to);
    // The new name is an entry of the folder, so the folder itself is synced to make it last. The
    // rename is already done, hence a failure here still returns 0.
    const int fd = SysCalls().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        TFileHandle handle(fd);
        handle.Sync();
    }
    return 0;
}

} // namespace zpack
