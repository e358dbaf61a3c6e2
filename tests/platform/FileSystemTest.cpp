/*
 * Checks path and file functions that answer in Windows terms on a POSIX file system. The path
 * tests compare pure text rules with resolution by the kernel, and the rest build real files,
 * folders, links, a pipe and a socket in a test folder and query them by path. Failures are
 * expected as return values, such as an empty string, false or an empty list, and not as
 * exceptions.
 */
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zpack {
namespace {

using test::TTestDir;

TEST(Paths, FileNameAndFolder)
{
    EXPECT_EQ(ExtractFileName("/in/scan.pdf"), "scan.pdf");
    EXPECT_EQ(ExtractFileName("scan.pdf"), "scan.pdf");
    // Both functions split just after the last slash, so a path that ends in one has an empty file
    // name, and folder plus name gives the original path again.
    EXPECT_EQ(ExtractFileName("/in/"), "");
    EXPECT_EQ(ExtractFileName("/in/a=b.xls"), "a=b.xls");
    EXPECT_EQ(ExtractFilePath("/in/scan.pdf"), "/in/");
    EXPECT_EQ(ExtractFilePath("scan.pdf"), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/in"), "/in/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/in/"), "/in/");
}

TEST(Paths, CanonicalizeResolvesDotsByTextAlone)
{
    const std::string cwd = CurrentDirectory();
    struct TCase {
        std::string In;
        std::string Out;
    };
    // An input that starts with a dot is joined to the current folder, even ".hidden", while
    // "in/r.xls" stays relative. A ".." removes the part before it: in "a/../../b" the first one
    // cancels "a", the second has nothing left to cancel and is kept, giving "../b". At the root
    // there is no parent, so "/../../r.xls" becomes "/r.xls".
    const TCase cases[] = {
        {"", ""},
        {"/in/../out/r.xls", "/out/r.xls"},
        {"/in/./r.xls", "/in/r.xls"},
        {"/in//sub///r.xls", "/in/sub/r.xls"},
        {"/../../r.xls", "/r.xls"},
        {"/in/sub/", "/in/sub/"},
        {"./in/r.xls", cwd + "/in/r.xls"},
        {"../r.xls", cwd.substr(0, cwd.rfind('/')) + "/r.xls"},
        {".hidden", cwd + "/.hidden"},
        {"in/r.xls", "in/r.xls"},
        {"a/../../b", "../b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalizePath(c.In), c.Out) << "input: " << c.In;
}

TEST(Paths, CanonicalizeDoesNotFollowLinks)
{
    TTestDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "real/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real/sub").c_str(), (dir / "link").c_str()), 0);
    // The kernel would resolve link/.. to real/; the text rule gives the folder itself.
    EXPECT_EQ(CanonicalizePath(dir / "link/../x"), dir / "x");
}

TEST(Paths, RealPathResolvesAsTheKernelDoes)
{
    TTestDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "real/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real/sub").c_str(), (dir / "link").c_str()), 0);
    // A folder name that is not UTF-8 is a name like any other.
    const std::string odd = dir / "caf\xE9";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    // Expected paths are built on the resolved test folder, because the folder may itself lie
    // behind a link and the result carries no trailing slash.
    const std::string real = RealPath(dir.Path());
    // The link is followed first, to real/sub, and only then does ".." step up, which gives real
    // and not the test folder.
    EXPECT_EQ(RealPath(dir / "link/.."), real + "/real");
    EXPECT_EQ(RealPath(dir / "link/./"), real + "/real/sub");
    EXPECT_EQ(RealPath(odd + "/../caf\xE9"), real + "/caf\xE9");
    EXPECT_EQ(RealPath(dir / "missing"), "");
    EXPECT_EQ(RealPath(""), "");
}

TEST(FileExists, AcceptsRegularFilesAndLinksToThemOnly)
{
    TTestDir dir;
    test::WriteFile(dir / "file", "x");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    // The address holds the path in a fixed array. The strict comparison leaves room for the
    // terminating zero, which the zero-initialised struct already supplies after the copied bytes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder, so it must come before the checks
    // below.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_TRUE(FileExists(dir / "link"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "fifo"));
    EXPECT_FALSE(FileExists(dir / "socket"));
    // The link itself exists, but the answer is about its target, which does not.
    EXPECT_FALSE(FileExists(dir / "dangling"));
    EXPECT_FALSE(FileExists("/dev/null"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(DirectoryExists(dir / "folder"));
    EXPECT_FALSE(DirectoryExists(dir / "file"));
    ::close(sock);
}

TEST(FileAttributes, WordTimesAndSize)
{
    TTestDir dir;
    const std::string path = dir / "data.xls";
    test::WriteFile(path, std::string(5000, 'q'));
    // 2014-01-03 09:05:07.5 UTC as both access and modification time.
    const struct timespec times[2] = {{1388739907, 500000000}, {1388739907, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.FileSize(), 5000);
    // A tick is 100 ns, so 1388739907.5 seconds is 13887399075000000 ticks after the Unix epoch.
    EXPECT_EQ(data.ftLastWriteTime.Ticks(), kUnixEpochTicks + 13887399075000000ULL);
    EXPECT_EQ(data.ftLastAccessTime.Ticks(), data.ftLastWriteTime.Ticks());
    // The birth time is either unknown (zero) or a real moment after 1970.
    if (!data.ftCreationTime.IsZero()) {
        EXPECT_GT(data.ftCreationTime.Ticks(), kUnixEpochTicks);
    }

    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // Setting the normal attribute takes the read-only mark away again, and the next query shows
    // the archive bit alone because that bit is reported for the file in any case.
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(GetFileAttributesEx(path, data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);

    ASSERT_TRUE(GetFileAttributesEx(dir.Path(), data));
    // The directory bit is masked out because a folder's word may carry other bits too.
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.FileSize(), 0);
    EXPECT_FALSE(GetFileAttributesEx(dir / "missing", data));
    EXPECT_FALSE(GetFileAttributesEx("", data));
}

TEST(FindFiles, ListsMatchingEntriesWithDotsAndHiddenFiles)
{
    TTestDir dir;
    test::WriteFile(dir / "a.xls", "1");
    test::WriteFile(dir / ".hidden.xls", "2");
    test::WriteFile(dir / "b.txt", "3");
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

    // Marks folders with a slash and sorts the names, since a directory is read in no guaranteed
    // order.
    auto names = [](const std::vector<TFindEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& e : entries)
            result.push_back(e.Name + (e.IsDirectory() ? "/" : ""));
        std::sort(result.begin(), result.end());
        return result;
    };
    // The pattern "*.*" also matches names without a dot, such as "sub". The dangling link is left
    // out of the listing, though its name would match.
    EXPECT_EQ(names(FindFiles(dir.Path(), "*.*")),
              (std::vector<std::string>{"../", "./", ".hidden.xls", "a.xls", "b.txt", "sub/"}));
    EXPECT_EQ(names(FindFiles(dir.Path(), "*.xls")), (std::vector<std::string>{".hidden.xls", "a.xls"}));
    EXPECT_TRUE(FindFiles(dir / "missing", "*.*").empty());
}

TEST(DeleteFile, RemovesFilesOnly)
{
    TTestDir dir;
    test::WriteFile(dir / "x", "1");
    EXPECT_TRUE(DeleteFile(dir / "x"));
    // The result tells whether this call removed something, so a second delete of the same path
    // returns false.
    EXPECT_FALSE(DeleteFile(dir / "x"));
    EXPECT_FALSE(FileExists(dir / "x"));
}

} // namespace
} // namespace zpack
