/*
 * Creates a randomly named folder under the temporary path and deletes it with its contents when
 * the owning object goes. The constructor stores the path only once the folder exists and Remove
 * clears it, so an empty path means there is nothing to delete. RemoveTree does the deleting by
 * recursion and reports no failure.
 */
#include "platform/TempFolder.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <random>
#include <vector>

namespace zpack {

namespace {

std::string TempPath()
{
    // GetTempPathW returns at most MAX_PATH + 1 characters, not counting the terminating null,
    // hence the 2.
    std::vector<wchar_t> buffer(MAX_PATH + 2);
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        return ".\\";
    return IncludeTrailingPathDelimiter(WideToUtf8(std::wstring(buffer.data(), length)));
}

constexpr int kCreateAttempts = 100;

} // namespace

TTempFolder::TTempFolder(const std::string& prefix)
{
    // The user's own temporary folder, which other users cannot enter. A random name, since
    // Windows has no call that makes a unique folder.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string base = TempPath() + prefix;
    std::mt19937 random(std::random_device{}());
    // The array's size is 37 with its terminating null, and both bounds are inclusive: 0 to 35
    // picks one of the 36 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string candidate;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        candidate = base;
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[pick(random)];
        if (::CreateDirectoryW(SystemPath(candidate).c_str(), nullptr)) {
            path_ = candidate + kPathDelim;
            return;
        }
        // Only a name already taken is worth another try; any other error ends the loop, as 100
        // clashes do, and leads to the throw.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw EOSError("Cannot create folder \"" + candidate + "\". " + SystemErrorText());
}

TTempFolder::~TTempFolder()
{
    Remove();
}

void TTempFolder::Remove() noexcept
{
    if (!path_.empty()) {
        RemoveTree(path_);
        path_.clear();
    }
}

void RemoveTree(const std::string& path) noexcept
{
    try {
        const std::string folder = IncludeTrailingPathDelimiter(path);
        const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return;
        // A link (a junction, a symbolic link) goes by itself; what it leads to stays.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder is itself a directory entry, which DeleteFileW refuses.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                ::RemoveDirectoryW(SystemPath(path).c_str());
            else
                ::DeleteFileW(SystemPath(path).c_str());
            return;
        }
        // The contents go first, since RemoveDirectoryW removes only an empty folder.
        for (const TFindEntry& entry : FindFiles(folder, "*")) {
            if (entry.Name != "." && entry.Name != "..")
                RemoveTree(folder + entry.Name);
        }
        ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::RemoveDirectoryW(SystemPath(path).c_str());
    } catch (...) { // out of memory: what remains, remains
    }
}

} // namespace zpack
