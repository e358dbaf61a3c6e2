#include "platform/FileSystem.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/windows/SysCalls.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <memory>
#include <vector>

namespace zpack {

namespace {

struct TFindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};
using TFindHandle = std::unique_ptr<void, TFindCloser>;

struct THandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using TOwnedHandle = std::unique_ptr<void, THandleCloser>;

TFileTime FromFiletime(const FILETIME& time)
{
    return {time.dwLowDateTime, time.dwHighDateTime};
}

// Opens a file or folder for its information only, links followed; null on failure.
TOwnedHandle OpenForInformation(const std::string& path)
{
    const HANDLE handle =
        ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return TOwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool InformationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& information)
{
    const TOwnedHandle handle = OpenForInformation(path);
    return handle && ::GetFileInformationByHandle(handle.get(), &information) != 0;
}

WIN32_FILE_ATTRIBUTE_DATA FromInformation(const BY_HANDLE_FILE_INFORMATION& information)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    data.dwFileAttributes = information.dwFileAttributes;
    data.ftCreationTime = FromFiletime(information.ftCreationTime);
    data.ftLastAccessTime = FromFiletime(information.ftLastAccessTime);
    data.ftLastWriteTime = FromFiletime(information.ftLastWriteTime);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        data.nFileSizeHigh = information.nFileSizeHigh;
        data.nFileSizeLow = information.nFileSizeLow;
    }
    return data;
}

// A device name (CON, NUL, COM1, ...) reaches a device, not a file: only disk files count.
bool IsDiskFile(const std::string& path)
{
    const TOwnedHandle handle = OpenForInformation(path);
    return handle && ::GetFileType(handle.get()) == FILE_TYPE_DISK;
}

} // namespace

const char kPathDelim = '\\';

bool IsPathDelimiter(char c)
{
    return c == '\\' || c == '/';
}

std::size_t PathRootLength(const std::string& path)
{
    const auto delimiterAt = [&path](std::size_t i) { return i < path.size() && IsPathDelimiter(path[i]); };
    // \\server\share\, \\?\C:\ and \\?\UNC\server\share\: up to the separator after the
    // share (or the drive).
    if (delimiterAt(0) && delimiterAt(1)) {
        std::size_t i = 2;
        int parts = 2;
        if (path.compare(2, 6, "?\\UNC\\") == 0) {
            i = 8;
        } else if (path.compare(2, 2, "?\\") == 0) {
            i = 4;
            parts = 1;
        }
        for (int part = 0; part < parts; ++part) {
            while (i < path.size() && !IsPathDelimiter(path[i]))
                ++i;
            if (i < path.size())
                ++i;
        }
        return i;
    }
    if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return delimiterAt(2) ? 3 : 2;
    return delimiterAt(0) ? 1 : 0;
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsDiskFile(path);
}

bool DirectoryExists(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION information;
    return !path.empty() && InformationOf(path, information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SameFile(const std::string& first, const std::string& second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return !first.empty() && !second.empty() && InformationOf(first, a) && InformationOf(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::string CurrentDirectory()
{
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        return {};
    std::string folder = WideToUtf8(std::wstring(buffer.data(), length));
    // Without a trailing separator, but for a drive's root ("C:\").
    if (folder.size() > PathRootLength(folder) && IsPathDelimiter(folder.back()))
        folder.pop_back();
    return folder;
}

std::string RealPath(const std::string& path)
{
    if (path.empty())
        return {};
    const TOwnedHandle handle = OpenForInformation(path);
    if (!handle)
        return {};
    const DWORD size = ::GetFinalPathNameByHandleW(handle.get(), nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= buffer.size())
        return {};
    std::wstring real(buffer.data(), length);
    // The answer is always in the long form; the short one where it is short enough.
    if (real.rfind(LR"(\\?\UNC\)", 0) == 0)
        real = LR"(\\)" + real.substr(8);
    else if (real.rfind(LR"(\\?\)", 0) == 0 && real.size() < MAX_PATH + 4)
        real = real.substr(4);
    return WideToUtf8(real);
}

bool GetFileAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    if (path.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Through a handle, so that a link is followed as it is on Linux; the attributes and
    // the three times are those NTFS keeps.
    BY_HANDLE_FILE_INFORMATION information;
    if (!InformationOf(path, information))
        return false;
    data = FromInformation(information);
    return true;
}

bool SetFileAttributes(const std::string& path, std::uint32_t attributes)
{
    return ::SetFileAttributesW(SystemPath(path).c_str(), attributes) != 0;
}

std::vector<TFindEntry> FindFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<TFindEntry> entries;
    const std::string base = IncludeTrailingPathDelimiter(folder.empty() ? std::string(".") : folder);
    const std::string mask = pattern.empty() ? std::string("*") : pattern;
    // A name without wildcards names one entry ("." the folder itself), which the listing
    // of every system does not find alike: asked for directly.
    if (mask.find_first_of("*?") == std::string::npos) {
        BY_HANDLE_FILE_INFORMATION information;
        if (InformationOf(base + mask, information)) {
            TFindEntry entry;
            entry.Name = mask;
            entry.Attributes = FromInformation(information);
            entry.Device = information.dwVolumeSerialNumber;
            entry.Inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
            entries.push_back(std::move(entry));
        }
        return entries;
    }
    WIN32_FIND_DATAW found;
    const HANDLE first =
        ::FindFirstFileExW(SystemPath(base + mask).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE)
        return entries;
    const TFindHandle find(first);
    do {
        TFindEntry entry;
        entry.Name = WideToUtf8(found.cFileName);
        // A link is followed, as on Linux: its target's attributes, or none when it leads
        // nowhere. A folder's identity tells a folder met twice on a walk.
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (link || folderEntry) {
            BY_HANDLE_FILE_INFORMATION information;
            if (!InformationOf(base + entry.Name, information))
                continue;
            entry.Attributes = FromInformation(information);
            entry.Device = information.dwVolumeSerialNumber;
            entry.Inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
        } else {
            entry.Attributes.dwFileAttributes = found.dwFileAttributes;
            entry.Attributes.ftCreationTime = FromFiletime(found.ftCreationTime);
            entry.Attributes.ftLastAccessTime = FromFiletime(found.ftLastAccessTime);
            entry.Attributes.ftLastWriteTime = FromFiletime(found.ftLastWriteTime);
            entry.Attributes.nFileSizeHigh = found.nFileSizeHigh;
            entry.Attributes.nFileSizeLow = found.nFileSizeLow;
        }
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find.get(), &found));
    return entries;
}

bool DeleteFile(const std::string& path)
{
    return ::DeleteFileW(SystemPath(path).c_str()) != 0;
}

TOpenFileState OpenFileState(TFileStream& file)
{
    const auto handle = reinterpret_cast<HANDLE>(file.Handle().Native());
    FILE_BASIC_INFO basic {};
    LARGE_INTEGER size {};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
        ::GetFileSizeEx(handle, &size) == 0)
        throw EOSError(SystemErrorText());
    // NTFS counts in 100 ns; its change time moves with any change of the file's data or
    // attributes, as Linux's ctime does.
    return {size.QuadPart, basic.LastWriteTime.QuadPart * 100, basic.ChangeTime.QuadPart * 100};
}

bool SameFileSystem(const std::string& path, const std::string& folder)
{
    BY_HANDLE_FILE_INFORMATION file;
    BY_HANDLE_FILE_INFORMATION target;
    return !path.empty() && InformationOf(path, file) && InformationOf(folder.empty() ? "." : folder, target) &&
           file.dwVolumeSerialNumber == target.dwVolumeSerialNumber;
}

int MoveFileReplacing(const std::string& from, const std::string& to)
{
    // Windows refuses to replace a read-only file itself (ERROR_ACCESS_DENIED); the write
    // through returns once the move is on the disk.
    if (SysCalls().MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return static_cast<int>(::GetLastError());
    return 0;
}

} // namespace zpack
