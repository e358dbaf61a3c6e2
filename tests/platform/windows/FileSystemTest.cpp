// The Windows calls behind the platform's headers: paths with drives, shares and both
// separators, names in Cyrillic, paths past 260 characters, attributes and NTFS times,
// the system's error texts, the console's arguments.
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/TempFolder.h"
#include "platform/Terminal.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zpack {
namespace {

using test::TTestDir;

// Runs the platform layer's path, file, time, error and command-line functions on the live system
// and compares them with fixed values or with the answer of a direct Win32 call. Tests that touch
// the disk work in folders of their own, so they can run in any order. Wine is recognised by an
// export that only its ntdll.dll has, because its creation times can differ from those of Windows.
bool RunningUnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WindowsPaths, RootsNamesAndFolders)
{
    struct TCase {
        std::string Path;
        std::size_t Root;
        std::string Name;
        std::string Folder;
    };
    const TCase cases[] = {
        {R"(C:\in\scan.pdf)", 3, "scan.pdf", R"(C:\in\)"},
        {"C:/in/scan.pdf", 3, "scan.pdf", "C:/in/"},
        {"C:scan.pdf", 2, "scan.pdf", "C:"},
        {R"(\in\scan.pdf)", 1, "scan.pdf", R"(\in\)"},
        {R"(\\server\share\scan.pdf)", 15, "scan.pdf", R"(\\server\share\)"},
        {R"(\\?\C:\in\scan.pdf)", 7, "scan.pdf", R"(\\?\C:\in\)"},
        {R"(\\?\UNC\server\share\a.xls)", 21, "a.xls", R"(\\?\UNC\server\share\)"},
        {"scan.pdf", 0, "scan.pdf", ""},
        {R"(in\a=b.xls)", 0, "a=b.xls", R"(in\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathRootLength(c.Path), c.Root) << c.Path;
        EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
        EXPECT_EQ(ExtractFilePath(c.Path), c.Folder) << c.Path;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter(R"(C:\in)"), R"(C:\in\)");
    // A forward slash at the end counts as a delimiter too, so nothing is added and it is not
    // turned round.
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:/in/"), "C:/in/");
}

TEST(WindowsPaths, CanonicalizeKeepsTheRoot)
{
    EXPECT_EQ(CanonicalizePath(R"(C:\in\..\out\r.xls)"), R"(C:\out\r.xls)");
    // Forward slashes become backslashes, while the "." and the empty segment between two slashes
    // disappear.
    EXPECT_EQ(CanonicalizePath("C:/in/./sub//r.xls"), R"(C:\in\sub\r.xls)");
    // A ".." at the root has nothing to remove and is dropped.
    EXPECT_EQ(CanonicalizePath(R"(C:\..\..\r.xls)"), R"(C:\r.xls)");
    // The share belongs to the root, so ".." cannot climb out of it.
    EXPECT_EQ(CanonicalizePath(R"(\\server\share\..\r.xls)"), R"(\\server\share\r.xls)");
    // In a relative path the first ".." cancels a, and the second has nothing left to cancel, so
    // it must stay.
    EXPECT_EQ(CanonicalizePath(R"(a\..\..\b)"), R"(..\b)");
    EXPECT_EQ(CanonicalizePath(R"(C:\in\sub\)"), R"(C:\in\sub\)");
    // A leading "." is replaced by the current folder, unlike the relative path a few lines up,
    // which stays relative.
    EXPECT_EQ(CanonicalizePath(R"(.\r.xls)"), CurrentDirectory() + R"(\r.xls)");
}

TEST(WindowsFiles, CyrillicNamesReachTheFileSystem)
{
    TTestDir dir;
    const std::string path = dir / "Заявка №1.xls";
    {
        TFileStream file(path, TFileStream::TMode::fmCreate);
        file.WriteBuffer("abc", 3);
    }
    EXPECT_TRUE(FileExists(path));
    // The wide API sees the same name.
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(Utf8ToWide(path).c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    ::FindClose(find);
    // Compared as wide text, so a name that had lost letters in a conversion to the ANSI code page
    // would not match.
    EXPECT_EQ(std::wstring(found.cFileName), L"Заявка №1.xls");
    std::vector<std::string> names;
    for (const TFindEntry& entry : FindFiles(dir.Path(), "*.xls"))
        names.push_back(entry.Name);
    EXPECT_EQ(names, std::vector<std::string>{"Заявка №1.xls"});
    TFileStream file(path, TFileStream::TMode::fmOpenRead);
    EXPECT_EQ(file.Size(), 3);
}

TEST(WindowsFiles, PathsPastTheOldLimitWork)
{
    TTestDir dir;
    std::string folder = dir.Path();
    // Each round adds 41 bytes until the path has at least 300. The folders are made one by one
    // because CreateDirectoryW creates only the last level of a path.
    while (folder.size() < 300) {
        folder += std::string(40, 'd') + "\\";
        // SystemPath converts the path here instead of Utf8ToWide, because the deeper folders lie
        // past the old limit of 260 characters.
        ASSERT_NE(::CreateDirectoryW(SystemPath(folder).c_str(), nullptr), 0) << folder.size();
    }
    const std::string path = folder + "скан.pdf";
    ASSERT_GT(path.size(), 260u);
    {
        TFileStream file(path, TFileStream::TMode::fmCreate);
        file.WriteBuffer("12345", 5);
    }
    EXPECT_TRUE(FileExists(path));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    EXPECT_EQ(data.FileSize(), 5);
    EXPECT_EQ(FindFiles(folder, "*.pdf").size(), 1u);
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
}

TEST(WindowsFiles, AttributesAndTheThreeNtfsTimes)
{
    TTestDir dir;
    const std::string path = dir / "data.xls";
    test::WriteFile(path, std::string(5000, 'q'));
    // Three different times, each kept by the file system to the 100 ns tick.
    const FILETIME created{0x11111110, 0x01D00000};
    const FILETIME accessed{0x22222220, 0x01D10000};
    const FILETIME written{0x33333330, 0x01D20000};
    {
        // SetFileTime needs only the right to write attributes. No data passes through this
        // handle, so nothing moves the times once they are set.
        const HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                          0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_NE(::SetFileTime(file, &created, &accessed, &written), 0);
        ::CloseHandle(file);
    }
    const auto ticks = [](const FILETIME& time) {
        // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by
        // 32 is undefined. The created time becomes 0x01D0000011111110.
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    // FILE_ATTRIBUTE_NORMAL only says that no other attribute is set, so it is masked out; a newly
    // written file has the archive bit.
    EXPECT_EQ(data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.FileSize(), 5000);
    // Wine keeps no birth time on a Linux file system: there the creation time is the
    // change time.
    if (!RunningUnderWine()) {
        EXPECT_EQ(data.ftCreationTime.Ticks(), ticks(created));
    }
    EXPECT_EQ(data.ftLastAccessTime.Ticks(), ticks(accessed));
    EXPECT_EQ(data.ftLastWriteTime.Ticks(), ticks(written));

    // The bits as set; Wine keeps the archive bit on every file.
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    EXPECT_EQ(data.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // The same word as the listing gives.
    const auto entries = FindFiles(dir.Path(), "data.xls");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Attributes.dwFileAttributes, data.dwFileAttributes);
    EXPECT_EQ(entries[0].Attributes.ftCreationTime.Ticks(), data.ftCreationTime.Ticks());
    // The read-only bit is cleared so that the file can be deleted again.
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));

    ASSERT_TRUE(GetFileAttributesEx(dir.Path(), data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.FileSize(), 0);
    // A missing file and an empty path are answered with false, not with an exception.
    EXPECT_FALSE(GetFileAttributesEx(dir / "missing", data));
    EXPECT_FALSE(GetFileAttributesEx("", data));
}

TEST(WindowsFiles, DevicesAndFoldersAreNoFilesToRead)
{
    TTestDir dir;
    ASSERT_NE(::CreateDirectoryW(Utf8ToWide(dir / "folder").c_str(), nullptr), 0);
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_TRUE(DirectoryExists(dir / "folder"));
    EXPECT_FALSE(FileExists("NUL"));
    EXPECT_FALSE(FileExists(""));
    // Windows itself opens NUL without complaint, so this refusal is OpenRead's own, and it leaves
    // ERROR_INVALID_FUNCTION as the reason.
    EXPECT_FALSE(TFileHandle::OpenRead("NUL").IsValid());
    EXPECT_EQ(LastSystemError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(TFileHandle::OpenRead(dir / "folder").IsValid());
    // The code is read right after the failed open, as a later system call may replace it.
    EXPECT_EQ(LastSystemError(), ERROR_ACCESS_DENIED);
}

TEST(WindowsFiles, SameFileAndFindFilesIdentifyFolders)
{
    TTestDir dir;
    test::WriteFile(dir / "a.xls", "1");
    // The second path passes through ".", so the two strings differ while the file is the same.
    EXPECT_TRUE(SameFile(dir / "a.xls", dir.Path() + "." + kPathDelim + "a.xls"));
    test::WriteFile(dir / "b.xls", "1");
    // Both files hold the same single byte, so equal content must not be taken for the same file.
    EXPECT_FALSE(SameFile(dir / "a.xls", dir / "b.xls"));
    EXPECT_FALSE(SameFile(dir / "a.xls", dir / "missing"));
    ASSERT_NE(::CreateDirectoryW(Utf8ToWide(dir / "sub").c_str(), nullptr), 0);
    std::vector<std::string> names;
    std::uint64_t subInode = 0;
    for (const TFindEntry& entry : FindFiles(dir.Path(), "*")) {
        names.push_back(entry.Name + (entry.IsDirectory() ? "/" : ""));
        if (entry.Name == "sub")
            subInode = entry.Inode;
    }
    std::sort(names.begin(), names.end());
    // "../" sorts before "./" because at the second character "." has a smaller code than "/".
    EXPECT_EQ(names, (std::vector<std::string>{"../", "./", "a.xls", "b.xls", "sub/"}));
    // Searching for "." inside sub returns the folder itself, which must have the same identity as
    // its entry in the parent's listing.
    const auto self = FindFiles(dir / "sub", ".");
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].Inode, subInode);
    // Zero would mean that the loop never met sub, or that the listing gave no identity.
    EXPECT_NE(subInode, 0u);
}

TEST(WindowsErrors, TextsComeFromTheSystem)
{
    // Wine and Windows word it differently; either way without the line break it ends with.
    const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text, "System error #2");
    // The system has no text for this code, so the fallback gives its number in decimal: 0x7654321
    // is 124076833.
    EXPECT_EQ(SystemErrorText(0x7654321), "System error #124076833");
    TTestDir dir;
    EXPECT_THROW_MSG(TFileStream(dir / "missing.pdf", TFileStream::TMode::fmOpenRead), EFOpenError,
                     "Cannot open file \"" + dir / "missing.pdf" + "\". " + text);
}

TEST(WindowsTimes, LocalTimeFollowsTheSystemZone)
{
    // FileTimeToLocalFileTime's own shift, whatever zone the system is in.
    const TFileTime time = UnixTimeToFileTime(1388534400, 0);
    FILETIME utc{time.dwLowDateTime, time.dwHighDateTime};
    FILETIME local;
    ASSERT_NE(::FileTimeToLocalFileTime(&utc, &local), 0);
    SYSTEMTIME expected;
    ASSERT_NE(::FileTimeToSystemTime(&local, &expected), 0);
    const TLocalDateTime ours = FileTimeToLocalDateTime(time);
    EXPECT_EQ(ours.Year, expected.wYear);
    EXPECT_EQ(ours.Month, expected.wMonth);
    EXPECT_EQ(ours.Day, expected.wDay);
    EXPECT_EQ(ours.Hour, expected.wHour);
    EXPECT_EQ(ours.Minute, expected.wMinute);
    const TLocalDateTime now = NowLocal();
    SYSTEMTIME clock;
    ::GetLocalTime(&clock);
    // The two clock readings are moments apart, so only the year is compared.
    EXPECT_EQ(now.Year, clock.wYear);
    EXPECT_GE(now.Millisecond, 0);
    EXPECT_LT(now.Millisecond, 1000);
}

TEST(WindowsTemp, FolderInTheUsersTemporaryFolderRemovedWithReadOnlyFiles)
{
    std::string path;
    {
        TTempFolder folder("zpack-t-");
        path = folder.Path();
        EXPECT_TRUE(IsPathDelimiter(path.back()));
        test::WriteFile(path + "r.xls", "x");
        // DeleteFileW fails on a read-only file, so the folder's destructor has to clear the
        // attribute first. The file in sub makes it go down a level too.
        ASSERT_TRUE(SetFileAttributes(path + "r.xls", FILE_ATTRIBUTE_READONLY));
        ASSERT_NE(::CreateDirectoryW(Utf8ToWide(path + "sub").c_str(), nullptr), 0);
        test::WriteFile(path + "sub\\в.xls", "y");
    }
    EXPECT_FALSE(DirectoryExists(path));
}

TEST(WindowsCommandLine, ArgumentsInUtf8FromTheWideCommandLine)
{
    // The test program's own command line: its name first, whatever argv says.
    const std::vector<std::string> arguments = ProgramArguments(0, nullptr);
    ASSERT_FALSE(arguments.empty());
    // Only part of the name is looked for, as the folder and the extension depend on how the
    // program was started.
    EXPECT_NE(arguments.front().find("platform_tests"), std::string::npos) << arguments.front();
}

} // namespace
} // namespace zpack
