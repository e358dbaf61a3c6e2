// The writer's folder walk over trees with symbolic links: a link to one of the walk's own
// folders is not entered again (the walk ends), a link to a file outside the tree is
// packed as the file it names.
#include "ReliabilitySupport.h"

#include "zip/ZipWriter.h"

#include <filesystem>

namespace zpack::test {
namespace {

struct TWalkCase {
    TDocRow Doc;
};

const TWalkCase kWalkCases[] = {
    {{"the writer walks a folder holding links to its parent, to itself and to the walk's top: the walk ends, "
      "each file is packed once",
      "", TRemains::rmArchive}},
    {{"the walked folder holds a link to a file outside it: packed under the link's name with the file's bytes", "",
      TRemains::rmArchive}},
};

const bool kRows = RegisterDocRows(90, "The writer's folder walk (the writer alone)", kWalkCases);

class WriterWalkTest : public ::testing::Test {
protected:
    WriterWalkTest()
    {
        std::filesystem::create_directories(top_ + "sub/deeper");
        WriteFile(top_ + "a.txt", "top file");
        WriteFile(top_ + "sub/b.txt", "sub file");
        WriteFile(top_ + "sub/deeper/c.txt", "deeper file");
        WriteFile(dir_ / "outside.bin", NoisyBytes(3000, 13));
    }

    // Builds an archive of the tree through an entry line naming the folder.
    TPackageView Build(std::int32_t expectedCount)
    {
        TZipWriter writer;
        writer.UseUtf8Names = false;
        EXPECT_EQ(writer.AddEntryList(TArchiveEntryList{{"tree", top_}}, true), expectedCount);
        EXPECT_EQ(writer.BuildArchive(zip_), TArchiveBuildResult::abrDone);
        return ReadPackageView(zip_);
    }

    TTestDir dir_;
    std::string top_ = dir_ / "top/";
    std::string zip_ = dir_ / "walk.zip";
};

TEST_F(WriterWalkTest, LinksToTheWalksOwnFoldersAreNotEnteredAgain)
{
    MakeSymlink("..", top_ + "sub/deeper/up"); // to its parent
    MakeSymlink(".", top_ + "sub/self"); // to itself
    MakeSymlink(top_, top_ + "sub/deeper/to-top"); // to the walk's top, by an absolute path
    const TPackageView view = Build(3);
    EXPECT_TRUE(view.UnzipOk);
    std::vector<std::string> names = view.Names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.txt", "tree/sub/b.txt", "tree/sub/deeper/c.txt"}));
}

TEST_F(WriterWalkTest, ALinkToAFileOutsideIsPackedAsThatFile)
{
    MakeSymlink(dir_ / "outside.bin", top_ + "sub/linked.bin");
    const TPackageView view = Build(4);
    EXPECT_TRUE(view.UnzipOk);
    EXPECT_TRUE(view.CrcOk);
    EXPECT_EQ(view.Sha256.at("tree/sub/linked.bin"), Sha256Sum(dir_ / "outside.bin"));
    EXPECT_EQ(view.Sizes.at("tree/sub/linked.bin"), 3000u);
}

} // namespace
} // namespace zpack::test
