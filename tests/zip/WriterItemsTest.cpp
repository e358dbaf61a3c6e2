// Adding content to the writer and the item operations.
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <unistd.h>

namespace zpack {
namespace {

using test::TTestDir;
using test::WriteFile;
namespace fs = std::filesystem;

// A path written with "/" as the system spells it (the writer keeps the system's separator).
std::string Native(std::string path)
{
    // Changes nothing where the delimiter already is "/". Expected source paths go through here,
    // while archive names are compared with "/" directly.
    std::replace(path.begin(), path.end(), '/', kPathDelim);
    return path;
}

std::vector<std::string> ArchiveNames(const TZipWriter& writer)
{
    // Keeps the order of the items and any duplicates, so tests that care about either compare
    // this list and not the set.
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < writer.ItemCount(); ++i)
        names.push_back(writer.Items(i).ArchiveName());
    return names;
}

std::set<std::string> ArchiveNameSet(const TZipWriter& writer)
{
    // For folder walks, where the order in which the system lists files is not fixed. A set hides
    // duplicates, so a test that must exclude them has to compare ItemCount() as well.
    const auto names = ArchiveNames(writer);
    return {names.begin(), names.end()};
}

class WriterItems : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so files written by one test are not
    // in the folder object of another.
    TTestDir dir;
};

TEST_F(WriterItems, AddSourceFileTakesWriterSettingsSizeAndAttributes)
{
    WriteFile(dir / "r.xls", std::string(1234, 'x'));
    TZipWriter defaults;
    // The return value is the index of the new item, 0 for the first one. The empty archive name
    // makes the writer use the file name, "r.xls".
    ASSERT_EQ(defaults.AddSourceFile(dir / "r.xls", ""), 0);
    const TZipWriterItem& item = defaults.Items(0);
    EXPECT_EQ(item.CompressionLevel(), TZipCompressionLevel::zclNormal);
    EXPECT_EQ(item.Password(), "");
    EXPECT_FALSE(item.UseDataDescriptor());
    EXPECT_EQ(item.UncompressedSize(), 1234);
    EXPECT_EQ(item.SourcePath(), dir / "r.xls");
    EXPECT_EQ(item.ArchiveName(), "r.xls");
    EXPECT_EQ(item.FileAttributes().dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(item.DataStream(), nullptr);
    // The item refers back to the very writer that holds it, so addresses are compared and not
    // contents.
    EXPECT_EQ(&item.Owner(), &defaults);

    // Three settings that differ from the defaults checked above: data descriptor on, maximum
    // level and a password. The item must pick up all three without further calls.
    TZipWriter custom(true, TZipCompressionLevel::zclMaximum, "secret");
    ASSERT_EQ(custom.AddSourceFile(dir / "r.xls", "a\\b\\c.xls"), 0);
    EXPECT_EQ(custom.Items(0).CompressionLevel(), TZipCompressionLevel::zclMaximum);
    EXPECT_EQ(custom.Items(0).Password(), "secret");
    EXPECT_TRUE(custom.Items(0).UseDataDescriptor());
    EXPECT_EQ(custom.Items(0).ArchiveName(), "a/b/c.xls");
}

TEST_F(WriterItems, MissingFilesAndFoldersAreNotAdded)
{
    fs::create_directory(dir / "folder");
    TZipWriter writer;
    EXPECT_EQ(writer.AddSourceFile(dir / "absent.txt", ""), -1);
    EXPECT_EQ(writer.AddSourceFile(dir / "folder", ""), -1);
    EXPECT_EQ(writer.AddSourceFile("", ""), -1);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // Attributes supplied by the caller do not replace the check on disk: a file that is not there
    // is still refused.
    EXPECT_EQ(writer.AddSourceFileWithAttributes(dir / "absent.txt", attributes, "x"), -1);
    // A result of -1 must also mean that no half-made item stayed in the list.
    EXPECT_EQ(writer.ItemCount(), 0);
}

TEST_F(WriterItems, Utf8NamesSettingIsCopiedWhenTheItemIsCreated)
{
    WriteFile(dir / "a.txt", "a");
    TZipWriter writer;
    writer.UseUtf8Names = true;
    writer.AddSourceFile(dir / "a.txt", "one");
    // Switching the setting back must leave the first item as it was, because the item holds its
    // own copy. The same source file serves both items, so the setting is the only relevant
    // difference.
    writer.UseUtf8Names = false;
    writer.AddSourceFile(dir / "a.txt", "two");
    EXPECT_TRUE(writer.Items(0).UseUtf8Names());
    EXPECT_FALSE(writer.Items(1).UseUtf8Names());
}

// --- Canonical paths --------------------------------------------------------------------

// Runs a test inside the test folder and goes back afterwards.
class WriterItemsInDir : public WriterItems {
protected:
    void SetUp() override
    {
        // Saved before the change of folder. If chdir fails, GoogleTest skips the test body but
        // still calls TearDown, which then needs a valid path.
        saved_ = CurrentDirectory();
        ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    }
    // The current folder belongs to the whole process. Without going back, later tests in the same
    // run would resolve relative paths against this test's folder.
    void TearDown() override { ASSERT_EQ(::chdir(saved_.c_str()), 0); }

private:
    std::string saved_;
};

TEST_F(WriterItemsInDir, SourcePathsAreCanonical)
{
    fs::create_directories(dir / "in/sub");
    fs::create_directories(dir / "out");
    WriteFile(dir / "out/r.xls", "data");
    // The test folder as the system names it (the temporary folder may itself be a link).
    const std::string here = CurrentDirectory() + "/";

    struct TCase {
        std::string Given;
        std::string Expected;
    };
    // The second case reduces step by step: "in/./sub" is "in/sub", two ".." lead back to the test
    // folder, and "out/./r.xls" becomes "out/r.xls". Absolute inputs are expected in the spelling
    // of dir and relative ones in that of the current folder, since the two may differ. The last
    // case drops the final slash of here because filename() of a path ending in a slash is empty.
    const TCase cases[] = {
        {dir / "in/../out/r.xls", Native(dir / "out/r.xls")},
        {dir / "in/./sub/../../out/./r.xls", Native(dir / "out/r.xls")},
        {dir / "out//r.xls", Native(dir / "out/r.xls")},
        {"./out/r.xls", Native(here + "out/r.xls")},
        {"../" + fs::path(here.substr(0, here.size() - 1)).filename().string() + "/out/r.xls",
         Native(here + "out/r.xls")},
    };
    for (const TCase& c : cases) {
        // A new writer for each case, so the item under test is always at index 0.
        TZipWriter writer;
        ASSERT_EQ(writer.AddSourceFile(c.Given, ""), 0) << c.Given;
        EXPECT_EQ(writer.Items(0).SourcePath(), c.Expected) << c.Given;
        EXPECT_EQ(writer.Items(0).ArchiveName(), "r.xls") << c.Given;
    }
}

TEST_F(WriterItemsInDir, RelativeEntryListPathsResolveAgainstTheCurrentFolder)
{
    fs::create_directories(dir / "in");
    WriteFile(dir / "in/r.xls", "data");
    TZipWriter writer;
    // The text before "=" is empty, so the archive name comes from the file, and "./in/r.xls" is
    // taken relative to the folder that SetUp made current.
    EXPECT_EQ(writer.AddEntryList(std::vector<std::string>{"=./in/r.xls"}, true), 1);
    ASSERT_EQ(writer.ItemCount(), 1);
    EXPECT_EQ(writer.Items(0).SourcePath(), Native(CurrentDirectory() + "/in/r.xls"));
}

// --- Folder entries ---------------------------------------------------------------------

TEST_F(WriterItems, FolderEntriesAreStoredWithoutPasswordAndEndInSlash)
{
    // Set up with a password, a data descriptor and the maximum level on purpose: folder entries
    // carry no data and must ignore all three.
    TZipWriter writer(true, TZipCompressionLevel::zclMaximum, "secret");
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    attributes.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // An empty name is refused without using up an index, which is why the next call returns 0.
    EXPECT_EQ(writer.AddFolderEntry("", attributes), -1);
    EXPECT_EQ(writer.AddFolderEntry("a", attributes), 0);
    EXPECT_EQ(writer.AddFolderEntry("a\\b", attributes), 1);
    EXPECT_EQ(writer.AddFolderEntry("c/", attributes), 2);
    EXPECT_EQ(ArchiveNames(writer), (std::vector<std::string>{"a/", "a/b/", "c/"}));
    for (std::int32_t i = 0; i < writer.ItemCount(); ++i) {
        const TZipWriterItem& item = writer.Items(i);
        // A folder entry has no file behind it, so its source path simply repeats the normalised
        // archive name, with the slash at the end.
        EXPECT_EQ(item.SourcePath(), item.ArchiveName());
        EXPECT_EQ(item.CompressionLevel(), TZipCompressionLevel::zclStore);
        EXPECT_EQ(item.Password(), "");
        EXPECT_FALSE(item.UseDataDescriptor());
        EXPECT_TRUE(item.IsFolder());
    }
}

// --- Folder walks -------------------------------------------------------------------------

// F: a.txt, .hidden, s/b.txt, s/t/c.txt, empty/
class FolderWalk : public WriterItems {
protected:
    void SetUp() override
    {
        // Creates F and F/s on the way. The files lie at three depths and one folder stays empty,
        // so flat and recursive walks, with and without folder entries, give different results.
        fs::create_directories(dir / "F/s/t");
        fs::create_directories(dir / "F/empty");
        WriteFile(dir / "F/a.txt", "a");
        WriteFile(dir / "F/.hidden", "h");
        WriteFile(dir / "F/s/b.txt", "bb");
        WriteFile(dir / "F/s/t/c.txt", "ccc");
    }
};

TEST_F(FolderWalk, RecursiveWalkAddsEveryFileUnderTheArchiveFolder)
{
    TZipWriter writer;
    // The result counts the files added. The empty folder leaves no trace here because
    // AddFolderEntries is not switched on.
    EXPECT_EQ(writer.AddSourceFolder("Pack", dir / "F", "", true), 4);
    EXPECT_EQ(ArchiveNameSet(writer),
              (std::set<std::string>{"Pack/a.txt", "Pack/.hidden", "Pack/s/b.txt", "Pack/s/t/c.txt"}));
    for (std::int32_t i = 0; i < writer.ItemCount(); ++i) {
        const TZipWriterItem& item = writer.Items(i);
        // The 5 drops the prefix "Pack/", so "Pack/s/b.txt" must come from F/s/b.txt.
        EXPECT_EQ(item.SourcePath(), Native(dir / "F/" + item.ArchiveName().substr(5)));
        EXPECT_EQ(item.UncompressedSize(), static_cast<std::int64_t>(fs::file_size(item.SourcePath())));
        EXPECT_EQ(item.CompressionLevel(), TZipCompressionLevel::zclNormal);
    }
}

TEST_F(FolderWalk, WalkVariants)
{
    // Count is the expected return value and Names the expected items. They differ when folder
    // entries are on, since folders are added as items but not counted: the "folder_entries" case
    // returns 4 and holds 8 items.
    struct TCase {
        const char* Label;
        std::string ArchiveFolder;
        std::string Pattern;
        bool Recursive;
        bool FolderEntries;
        std::int32_t Count;
        std::set<std::string> Names;
    };
    // The "*.txt" case finds only F/a.txt although it is recursive, because the pattern is applied
    // to folder names too and "s" does not match. With an empty archive folder there is no entry
    // for the top folder, which leaves 7 items instead of 8.
    const TCase cases[] = {
        {"flat", "F", "", false, false, 2, {"F/a.txt", "F/.hidden"}},
        {"backslash_folder", "X\\Y", "", false, false, 2, {"X/Y/a.txt", "X/Y/.hidden"}},
        {"no_archive_folder", "", "", true, false, 4, {"a.txt", ".hidden", "s/b.txt", "s/t/c.txt"}},
        {"pattern_keeps_out_sub_folders", "F", "*.txt", true, false, 1, {"F/a.txt"}},
        {"star_dot_star_matches_all", "F", "*.*", false, false, 2, {"F/a.txt", "F/.hidden"}},
        {"folder_entries",
         "F",
         "",
         true,
         true,
         4,
         {"F/", "F/a.txt", "F/.hidden", "F/s/", "F/s/b.txt", "F/s/t/", "F/s/t/c.txt", "F/empty/"}},
        {"folder_entries_no_top", "", "", true, true, 4, {"a.txt", ".hidden", "s/", "s/b.txt", "s/t/", "s/t/c.txt", "empty/"}},
    };
    for (const TCase& c : cases) {
        TZipWriter writer;
        writer.AddFolderEntries = c.FolderEntries;
        EXPECT_EQ(writer.AddSourceFolder(c.ArchiveFolder, dir / "F", c.Pattern, c.Recursive), c.Count) << c.Label;
        EXPECT_EQ(ArchiveNameSet(writer), c.Names) << c.Label;
        // The set comparison above would accept a name added twice, but the count would not.
        EXPECT_EQ(static_cast<std::size_t>(writer.ItemCount()), c.Names.size()) << c.Label << ": no duplicates";
        for (std::int32_t i = 0; i < writer.ItemCount(); ++i) {
            const TZipWriterItem& item = writer.Items(i);
            if (item.IsFolder()) {
                EXPECT_EQ(item.CompressionLevel(), TZipCompressionLevel::zclStore) << c.Label << item.ArchiveName();
            }
        }
    }
}

TEST_F(FolderWalk, EmptyOrMissingFolderAddsNothing)
{
    TZipWriter writer;
    // An existing empty folder and a missing one give the same result, 0, and the missing one
    // raises no exception.
    EXPECT_EQ(writer.AddSourceFolder("E", dir / "F/empty", "", true), 0);
    EXPECT_EQ(writer.AddSourceFolder("M", dir / "missing", "", true), 0);
    EXPECT_EQ(writer.ItemCount(), 0);
}

TEST_F(FolderWalk, LinksToParentsEndTheWalkAndLinksToFilesArePacked)
{
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the code below is compiled but not run.
    GTEST_SKIP() << "symbolic links need a privilege on Windows (SeCreateSymbolicLinkPrivilege or developer "
                    "mode) that a test cannot count on";
#endif
    // A second folder outside the tree, so ext.txt can only be reached through its link.
    TTestDir outside;
    WriteFile(outside / "o.txt", "outside data");
    fs::create_directory_symlink(dir / "F", dir / "F/loop");   // to the top folder
    fs::create_directory_symlink("../..", dir / "F/s/t/up");    // to the top folder, relative
    fs::create_directory_symlink(dir / "F/s", dir / "F/s/self"); // to its own folder
    fs::create_directory_symlink(dir / "F/s/t", dir / "F/alias"); // a sibling: not a loop
    fs::create_symlink(outside / "o.txt", dir / "F/ext.txt");
    // The target is never created. The link must be left out without ending the walk or raising an
    // error.
    fs::create_symlink(outside / "gone.txt", dir / "F/dangling.txt");

    TZipWriter writer;
    // The four ordinary files plus alias/c.txt and ext.txt. The folder behind alias also contains
    // the link "up", which leads back to F, a folder already being walked, so nothing is added
    // below it.
    EXPECT_EQ(writer.AddSourceFolder("F", dir / "F", "", true), 6);
    EXPECT_EQ(ArchiveNameSet(writer), (std::set<std::string>{"F/a.txt", "F/.hidden", "F/s/b.txt", "F/s/t/c.txt",
                                                             "F/alias/c.txt", "F/ext.txt"}));
    for (std::int32_t i = 0; i < writer.ItemCount(); ++i) {
        if (writer.Items(i).ArchiveName() == "F/ext.txt") {
            EXPECT_EQ(writer.Items(i).UncompressedSize(), 12) << "the size of the file the link names";
        }
    }
}

// --- Entry lists ----------------------------------------------------------------------------

TEST_F(FolderWalk, EntryListAddsFilesAndFoldersInLineOrder)
{
    WriteFile(dir / "one.xls", "1");
    WriteFile(dir / "three.xls", "333");
    TZipWriter writer;
    // One line for each kind of entry: name taken from the file, explicit name with a backslash,
    // missing file, folder, and a file stored under another name.
    const TArchiveEntryList entries = {
        {"", dir / "one.xls"},
        {"docs\\report.xls", dir / "three.xls"},
        {"missing.xls", dir / "missing.xls"},
        {"Tree", dir / "F/s"},
        {"FileList.xml", dir / "one.xls"},
    };
    // Files are counted, not lines: 1 + 1 + 0 for the missing file + 2 from the folder + 1. The
    // missing file is passed over and the lines after it are still handled.
    EXPECT_EQ(writer.AddEntryList(entries, true), 5);
    const auto names = ArchiveNames(writer);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "one.xls");
    EXPECT_EQ(names[1], "docs/report.xls");
    // The order of lines is kept, but within a folder it depends on the system's listing, so these
    // two names are compared as a set.
    EXPECT_EQ((std::set<std::string>{names[2], names[3]}), (std::set<std::string>{"Tree/b.txt", "Tree/t/c.txt"}));
    EXPECT_EQ(names[4], "FileList.xml");

    TZipWriter flat;
    // Without recursion only b.txt directly in F/s is taken, and t/c.txt is left out.
    EXPECT_EQ(flat.AddEntryList(TArchiveEntryList{{"Tree", dir / "F/s"}}, false), 1);
}

TEST_F(WriterItems, EntryListOverTextLinesSplitsAtTheFirstEquals)
{
    WriteFile(dir / "a=b.txt", "x");
    WriteFile(dir / "c.txt", "y");
    TZipWriter writer;
    // In the first line the path has its own "=". Splitting at the first one gives "first.txt" and
    // leaves "a=b.txt" whole, while splitting at the last one would break the path.
    const std::vector<std::string> lines = {
        "first.txt=" + dir / "a=b.txt",
        "=" + dir / "c.txt",
        dir / "c.txt",        // no "=": all of it is the path
        "absent=" + dir / "nothing",
    };
    EXPECT_EQ(writer.AddEntryList(lines, true), 3);
    // The two lines for c.txt both stay: an entry list does not remove items with equal archive
    // names.
    EXPECT_EQ(ArchiveNames(writer), (std::vector<std::string>{"first.txt", "c.txt", "c.txt"}));
    EXPECT_EQ(writer.Items(0).SourcePath(), dir / "a=b.txt");
}

// --- Item operations ---------------------------------------------------------------------

struct TNameCase {
    const char* Label;
    std::string Name;
    // False means that SetArchiveName must throw and leave the old name in place.
    bool Accepted;
};

std::ostream& operator<<(std::ostream& out, const TNameCase& c)
{
    return out << c.Label;
}

// Takes a string as its unit because a Cyrillic letter is two bytes in UTF-8, which the repeat
// constructor of std::string cannot express with one char.
std::string Repeat(const std::string& unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

class ArchiveNameLimit : public ::testing::TestWithParam<TNameCase> {};

TEST_P(ArchiveNameLimit, CountsCharactersNotBytes)
{
    TTestDir dir;
    WriteFile(dir / "f.txt", "x");
    TZipWriter writer;
    writer.AddSourceFile(dir / "f.txt", "");
    TZipWriterItem& item = writer.Items(0);
    const TNameCase& c = GetParam();
    if (c.Accepted) {
        item.SetArchiveName(c.Name);
        EXPECT_EQ(item.ArchiveName(), c.Name);
    } else {
        // The check has to come before the assignment: after the exception the item still has the
        // name it was added with.
        EXPECT_THROW_MSG(item.SetArchiveName(c.Name), EZipWriterItem, "Слишком длинный путь.");
        EXPECT_EQ(item.ArchiveName(), "f.txt");
    }
}

// 259 characters pass and 260 fail, whatever their size in bytes: 259 Cyrillic letters are 518
// bytes. The mixed name has 60 * 4 + 19 = 259 characters in 278 bytes.
INSTANTIATE_TEST_SUITE_P(Items, ArchiveNameLimit,
                         ::testing::Values(TNameCase{"cyrillic_259", Repeat("я", 259), true},
                                           TNameCase{"cyrillic_260", Repeat("я", 260), false},
                                           TNameCase{"ascii_259", Repeat("a", 259), true},
                                           TNameCase{"ascii_260", Repeat("a", 260), false},
                                           TNameCase{"mixed_259", Repeat("dir/", 60) + Repeat("ж", 19), true}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(WriterItems, SetSourcePathTakesOnlyExistingRegularFiles)
{
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", std::string(77, 'b'));
    fs::create_directory(dir / "folder");
    TZipWriter writer;
    writer.AddSourceFile(dir / "a.txt", "");
    TZipWriterItem& item = writer.Items(0);
    TMemoryStream data;
    data.WriteBuffer("xyz", 3);
    // Gives the item its own data and clears the source path, so the checks below can tell an
    // ignored call from one that took effect.
    item.ReplaceData(data);
    ASSERT_NE(item.DataStream(), nullptr);

    // Neither call raises an error. A path that is missing or names a folder is ignored, and the
    // item keeps its data stream and the size 3.
    item.SetSourcePath(dir / "missing.txt");
    item.SetSourcePath(dir / "folder");
    EXPECT_EQ(item.SourcePath(), "");
    EXPECT_NE(item.DataStream(), nullptr);
    EXPECT_EQ(item.UncompressedSize(), 3);

    // AddSourceFile would reduce this to the path of b.txt, but the setter stores the string
    // unchanged. The folder created above must exist, or the system could not resolve the path on
    // POSIX.
    const std::string uncanonical = dir / "folder/../b.txt";
    item.SetSourcePath(uncanonical);
    EXPECT_EQ(item.SourcePath(), uncanonical) << "kept as given";
    EXPECT_EQ(item.UncompressedSize(), 77);
    EXPECT_EQ(item.FileAttributes().FileSize(), 77);
    // An accepted path replaces the in-memory data, so the item has one source at a time: either a
    // file or a stream.
    EXPECT_EQ(item.DataStream(), nullptr);
}

TEST_F(WriterItems, ReplaceDataCopiesTheWholeStreamAndKeepsTheAttributes)
{
    WriteFile(dir / "a.txt", "a");
    TZipWriter writer;
    writer.AddSourceFile(dir / "a.txt", "");
    TZipWriterItem& item = writer.Items(0);
    // A copy taken before the data changes. A reference into the item would compare the attributes
    // with themselves.
    const auto attributes = item.FileAttributes();

    TMemoryStream empty;
    // An empty stream is ignored: the item goes on reading from its file and no data stream is
    // created.
    item.ReplaceData(empty);
    EXPECT_EQ(item.DataStream(), nullptr);
    EXPECT_EQ(item.SourcePath(), dir / "a.txt");

    TMemoryStream data;
    data.WriteBuffer("hello world", 11); // left positioned at its end
    // Copying from the current position would give nothing here. The whole text must arrive
    // although the position is at the end.
    item.ReplaceData(data);
    ASSERT_NE(item.DataStream(), nullptr);
    EXPECT_EQ(std::string(item.DataStream()->Bytes().begin(), item.DataStream()->Bytes().end()), "hello world");
    EXPECT_EQ(item.UncompressedSize(), 11);
    // Cleared because the data no longer comes from the file.
    EXPECT_EQ(item.SourcePath(), "");
    EXPECT_EQ(item.FileAttributes().ftLastWriteTime.Ticks(), attributes.ftLastWriteTime.Ticks());
    EXPECT_EQ(item.FileAttributes().FileSize(), 1) << "the attributes stay as they were";

    TMemoryStream shorter;
    shorter.WriteBuffer("bye", 3);
    // Writing "bye" over the 11 old bytes without emptying them first would leave "byelo world"
    // and a size of 11.
    item.ReplaceData(shorter);
    EXPECT_EQ(item.DataStream()->Size(), 3) << "emptied before the copy";
}

TEST_F(WriterItems, IsFolderByDirectoryBitOrTrailingSlash)
{
    WriteFile(dir / "a.txt", "a");
    TZipWriter writer;
    writer.AddSourceFile(dir / "a.txt", "plain");
    // A regular file under a name ending in a slash: it has no directory bit, so only the name can
    // make IsFolder() true.
    writer.AddSourceFile(dir / "a.txt", "ends/");
    WIN32_FILE_ATTRIBUTE_DATA folder;
    folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    writer.AddFolderEntry("dir", folder);
    EXPECT_FALSE(writer.Items(0).IsFolder());
    EXPECT_TRUE(writer.Items(1).IsFolder());
    EXPECT_TRUE(writer.Items(2).IsFolder());
    // Takes away the slash that AddFolderEntry put at the end, which leaves the directory bit as
    // the only sign of a folder.
    writer.Items(2).SetArchiveName("no-slash");
    EXPECT_TRUE(writer.Items(2).IsFolder()) << "the directory bit alone is enough";
}

TEST_F(WriterItems, ItemIndexOutOfRangeRaises)
{
    TZipWriter writer;
    // On an empty writer even 0 is out of range. The message carries the index that was asked for,
    // including a negative one.
    EXPECT_THROW_MSG(writer.Items(0), EZipWriter, "List index out of bounds (0)");
    EXPECT_THROW_MSG(writer.Items(-1), EZipWriter, "List index out of bounds (-1)");
}

TEST_F(WriterItems, SettersDoNothingWhileBuilding)
{
    WriteFile(dir / "a.txt", "original");
    WriteFile(dir / "b.txt", "other");
    TZipWriter writer;
    writer.AddSourceFile(dir / "a.txt", "a.txt");
    // With a second item, one is still waiting when the first one starts, so the setters are tried
    // on an item whose turn has not come yet as well as on the current one.
    writer.AddSourceFile(dir / "a.txt", "second.txt");
    bool sawBuilding = false;
    writer.OnItemProgress = [&](TZipWriter& w, const std::string&, std::uint8_t, std::uint8_t, bool&,
                                TItemProgressStage stage) {
        // The other stages are passed over: one attempt at the start of an item is enough for the
        // test.
        if (stage != TItemProgressStage::ipsItemStart)
            return;
        // Shows that the handler really ran during the build. Without it the test would also pass
        // if the handler were never called.
        sawBuilding = w.Building();
        for (std::int32_t i = 0; i < w.ItemCount(); ++i) {
            TZipWriterItem& item = w.Items(i);
            item.SetCompressionLevel(TZipCompressionLevel::zclStore);
            item.SetUseDataDescriptor(true);
            item.SetPassword("pw");
            item.SetItemComment("comment");
            // This file exists and would be accepted outside a build, so an unchanged path below
            // is due to the build and not to a refused file.
            item.SetSourcePath(dir / "b.txt");
            item.SetArchiveName("renamed.txt");
            TMemoryStream data;
            data.WriteBuffer("zz", 2);
            item.ReplaceData(data);
        }
    };
    EXPECT_EQ(writer.BuildArchive(dir / "out.zip"), TArchiveBuildResult::abrDone);
    EXPECT_TRUE(sawBuilding);
    EXPECT_FALSE(writer.Building());
    for (std::int32_t i = 0; i < writer.ItemCount(); ++i) {
        const TZipWriterItem& item = writer.Items(i);
        EXPECT_EQ(item.CompressionLevel(), TZipCompressionLevel::zclNormal);
        EXPECT_FALSE(item.UseDataDescriptor());
        EXPECT_EQ(item.Password(), "");
        EXPECT_EQ(item.ItemComment(), "");
        EXPECT_EQ(item.SourcePath(), dir / "a.txt");
        EXPECT_EQ(item.DataStream(), nullptr);
        // The length of "original". Had a setter worked, the size would be 5 from b.txt or 2 from
        // the replaced data.
        EXPECT_EQ(item.UncompressedSize(), 8);
    }
    EXPECT_EQ(ArchiveNames(writer), (std::vector<std::string>{"a.txt", "second.txt"}));

    // Once the build is over the setters work again.
    writer.Items(0).SetItemComment("now");
    // The lock ends with the build and leaves the item usable for further changes.
    EXPECT_EQ(writer.Items(0).ItemComment(), "now");
}

} // namespace
} // namespace zpack
