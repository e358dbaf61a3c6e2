// Paths, file attributes, folder listing and file removal.
#pragma once

#include "platform/FileTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zpack {

inline constexpr char kPathDelim = '/';

// Attribute bits in the archive's MS-DOS/Windows assignment.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// What the archive records of a file: attribute word, three UTC times, size.
struct WIN32_FILE_ATTRIBUTE_DATA {
    std::uint32_t dwFileAttributes = 0;
    TFileTime ftCreationTime;   // zero when the file system keeps no birth time
    TFileTime ftLastAccessTime;
    TFileTime ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;

    std::int64_t FileSize() const
    {
        return static_cast<std::int64_t>((std::uint64_t{nFileSizeHigh} << 32) | nFileSizeLow);
    }
};

// The part of a path after its last "/".
std::string ExtractFileName(const std::string& path);
// The part up to and including its last "/" (empty when there is none).
std::string ExtractFilePath(const std::string& path);
// Appends "/" unless the path is empty or already ends with one.
std::string IncludeTrailingPathDelimiter(const std::string& path);

// True for an existing regular file (symbolic links followed). Folders, FIFOs, sockets
// and devices do not count.
bool FileExists(const std::string& path);
// True for an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);
// True when both paths reach one existing file (the same device and inode, links followed):
// two names of it, a hard link, or a link to it.
bool SameFile(const std::string& first, const std::string& second);

// The process's current folder, without a trailing "/".
std::string CurrentDirectory();

// The absolute path the system reaches through path, with every symbolic link and "." and
// ".." resolved as the kernel resolves them (realpath); empty when it names nothing.
std::string RealPath(const std::string& path);

// A path that starts with "." is put under the current folder; then "." and ".." segments
// and repeated separators are resolved by text alone, without following symbolic links.
std::string CanonicalizePath(const std::string& path);

// Reads the attribute data of a file or folder (links followed). False with errno set when
// it cannot be read.
bool GetFileAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data);
// Applies the read-only bit to the owner's write permission; other bits are ignored.
bool SetFileAttributes(const std::string& path, std::uint32_t attributes);

// One entry of a folder listing.
struct TFindEntry {
    std::string Name;
    WIN32_FILE_ATTRIBUTE_DATA Attributes;
    std::uint64_t Device = 0; // with Inode, tells a folder met twice (a link to a parent)
    std::uint64_t Inode = 0;
    bool IsDirectory() const { return (Attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Lists the entries of a folder whose names match the pattern (fnmatch; "*.*" and "*"
// match every name; "." and ".." are listed as well), in the order the system gives.
// Entries whose attributes cannot be read (dangling links) are left out. An unreadable
// folder gives an empty list.
std::vector<TFindEntry> FindFiles(const std::string& folder, const std::string& pattern);

// Removes a file; false (errno set) when it could not.
bool DeleteFile(const std::string& path);

class TFileStream;

// What tells that an open file changed while it was read, as GNU tar tells it: its size and
// its modification and change times, to the nanosecond.
struct TOpenFileState {
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    bool operator==(const TOpenFileState&) const = default;
};
// The state of an open file. Raises EOSError with the system's text when it cannot be read.
TOpenFileState OpenFileState(TFileStream& file);

// True when the file at path and the folder folder lie on one file system (a rename from one
// to the other may succeed); false when either cannot be reached.
bool SameFileSystem(const std::string& path, const std::string& folder);

// Renames from over to, replacing a file there, and makes the rename durable (the folder of
// to is flushed; a failure of that flush is not reported, the file being in place). A file at
// to that this process may not write is not replaced (EACCES), as a file opened for writing
// would refuse. Returns 0, or the errno value of the failure (EXDEV across file systems).
int MoveFileReplacing(const std::string& from, const std::string& to);

} // namespace zpack
