// The writer alone, when a source file changes between being added and being packed: the
// records would state the size it was added with, so other bytes than that are refused
// (the item is left out, abrPartial) at every compression level. And the bytes it packs
// are the ones OnItemData shows, so a caller can check exactly what was packed.
#include "ReliabilitySupport.h"

#include "zip/ZipWriter.h"

#include <filesystem>

namespace zpack::test {
namespace {

// Name ends up as the gtest instance name, so it must be unique in the table and hold letters,
// digits and underscores alone.
struct TChangeCase {
    const char* Name;
    TDocRow Doc;
    TZipCompressionLevel Level;
    std::int64_t NewSize; // the source's size when it is packed
};

// gtest finds this by argument-dependent lookup and prints a failing case by its name; without it
// the struct's raw bytes would be dumped.
std::ostream& operator<<(std::ostream& out, const TChangeCase& c)
{
    return out << c.Name;
}

constexpr std::int64_t kAddedSize = 100000;

// With kAddedSize at 100000 the new sizes are 170000, 5, 100001, 99999 and 0: large changes for
// stored data, a single byte either way for deflated, and a file with nothing left.
const TChangeCase kChangeCases[] = {
    {"StoredGrown",
     {"a source file grows between being added and being packed, stored", "", TRemains::rmArchiveWithout},
     TZipCompressionLevel::zclStore,
     kAddedSize + 70000},
    {"StoredShrunk",
     {"the same, shrinking, stored", "", TRemains::rmArchiveWithout},
     TZipCompressionLevel::zclStore,
     5},
    {"DeflatedGrown",
     {"the same, growing, deflated", "", TRemains::rmArchiveWithout},
     TZipCompressionLevel::zclNormal,
     kAddedSize + 1},
    {"DeflatedShrunk",
     {"the same, shrinking, deflated", "", TRemains::rmArchiveWithout},
     TZipCompressionLevel::zclNormal,
     kAddedSize - 1},
    {"DeflatedEmptied",
     {"the same, emptied, deflated (fastest)", "", TRemains::rmArchiveWithout},
     TZipCompressionLevel::zclFastest,
     0},
};

// Called while statics are initialised, before main. It stands after kChangeCases because statics
// of one source file are initialised in the order they are written.
const bool kRows = RegisterDocRows(95,
                                   "A source changed after it was added (the writer alone: the item is left out, "
                                   "the build ends with abrPartial, the archive stays whole)",
                                   kChangeCases);

class WriterChangeTest : public ::testing::TestWithParam<TChangeCase> {
protected:
    TTestDir dir_;
};

TEST_P(WriterChangeTest, TheChangedItemIsLeftOutAndTheArchiveStaysWhole)
{
    const TChangeCase& c = GetParam();
    WriteFile(dir_ / "first.bin", NoisyBytes(3000, 1));
    // The changing file stands between two unchanged ones, so the test sees both what was written
    // before it and what follows it.
    WriteFile(dir_ / "changing.bin", NoisyBytes(kAddedSize, 2));
    WriteFile(dir_ / "last.bin", NoisyBytes(3000, 3));
    TZipWriter writer;
    writer.CompressionLevel = c.Level;
    for (const char* name : {"first.bin", "changing.bin", "last.bin"})
        ASSERT_GE(writer.AddSourceFile(dir_ / name), 0);
    // This must come after AddSourceFile and before BuildArchive: the writer then holds 100000 as
    // the size while the disk holds NewSize bytes.
    WriteFile(dir_ / "changing.bin", NoisyBytes(static_cast<std::size_t>(c.NewSize), 2));

    EXPECT_EQ(writer.BuildArchive(dir_ / "out.zip"), TArchiveBuildResult::abrPartial);
    const TPackageView view = ReadPackageView(dir_ / "out.zip");
    EXPECT_TRUE(view.UnzipOk);
    EXPECT_TRUE(view.CrcOk);
    // Compares the whole list in order, so a leftover record of changing.bin would fail here.
    EXPECT_EQ(view.Names, (std::vector<std::string>{"first.bin", "last.bin"}));
    // The item after the dropped one is the one that wrong offsets would spoil, so its bytes are
    // checked against the source.
    EXPECT_EQ(view.Sha256.at("last.bin"), Sha256Sum(dir_ / "last.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WriterItemData, ShowsExactlyTheBytesEachEntryHolds)
{
    TTestDir dir;
    const std::string big = NoisyBytes(300000, 4); // several blocks of both data paths
    WriteFile(dir / "big.bin", big);
    WriteFile(dir / "empty.bin", "");
    TZipWriter writer;
    ASSERT_EQ(writer.AddSourceFile(dir / "big.bin"), 0);
    // Changed between two additions of the same source, so big.bin is added under the default
    // level and stored.bin under zclStore.
    writer.CompressionLevel = TZipCompressionLevel::zclStore;
    ASSERT_EQ(writer.AddSourceFile(dir / "big.bin", "stored.bin"), 1);
    ASSERT_EQ(writer.AddSourceFile(dir / "empty.bin"), 2);
    ASSERT_EQ(writer.AddFolderEntry("folder", WIN32_FILE_ATTRIBUTE_DATA{}), 3);
    // The additions above returned the indexes 0 to 3, and the callback uses them as positions in
    // both vectors.
    std::vector<std::string> seen(4);
    std::vector<int> starts(4);
    // A call with a count of 0 is taken as the start of an item; other calls carry a block,
    // appended in the order of arrival.
    writer.OnItemData = [&](TZipWriter&, std::int32_t index, const std::uint8_t* data, std::int32_t count) {
        if (count == 0)
            ++starts[static_cast<std::size_t>(index)];
        else
            seen[static_cast<std::size_t>(index)].append(reinterpret_cast<const char*>(data),
                                                         static_cast<std::size_t>(count));
    };
    EXPECT_EQ(writer.BuildArchive(dir / "out.zip"), TArchiveBuildResult::abrDone);
    // The empty file still gets its one start call and no data, while the folder entry gets no
    // call at all.
    EXPECT_EQ(starts, (std::vector<int>{1, 1, 1, 0}));
    // A plain comparison under EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both
    // strings of 300000 bytes.
    EXPECT_TRUE(seen[0] == big);
    EXPECT_TRUE(seen[1] == big);
    EXPECT_EQ(seen[2], "");
    EXPECT_EQ(ReadPackageView(dir / "out.zip").Sha256.at("big.bin"), Sha256Sum(dir / "big.bin"));
}

} // namespace
} // namespace zpack::test
