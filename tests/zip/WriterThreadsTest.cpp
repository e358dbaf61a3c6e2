// The writer with items of many blocks deflated on several threads: the archive is the same
// for any thread count and every reader accepts it; a cancel and a source that fails in the
// middle of such an item end as they do on one thread, and leave no thread running.
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"
#include "zip/ZipZLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace zpack {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr std::size_t kInputBlock = TZCompressionStream::kBlockSize;
constexpr std::int32_t kThreadCounts[] = {1, 2, 8};

// Half noise, half text, so that blocks of both kinds meet and text matches across borders.
std::string ItemData(std::size_t size, unsigned seed)
{
    std::string data = RandomText(size / 2, seed);
    static const char* const words[] = {"заявка ", "scan ", "request ", "FileList ", "\r\n", "пакет "};
    for (std::size_t i = 0; data.size() < size; ++i)
        data += words[(i * 7 + i / 3 + seed) % 6];
    data.resize(size);
    return data;
}

struct TItemSize {
    const char* Name;
    std::size_t Size;
};

const TItemSize kItems[] = {
    {"empty.bin", 0},
    {"one.bin", 1},
    {"block_less_one.bin", kInputBlock - 1},
    {"block.bin", kInputBlock},
    {"block_and_one.bin", kInputBlock + 1},
    {"many_blocks.bin", 5 * kInputBlock + 4321},
};

class WriterThreadsLevels : public ::testing::TestWithParam<TZipCompressionLevel> {};

TEST_P(WriterThreadsLevels, SameArchiveForAnyThreadCountAndReadersAcceptIt)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    unsigned seed = 1;
    for (const TItemSize& item : kItems)
        WriteFile(dir / item.Name, ItemData(item.Size, seed++));

    // Every writer takes its items (and their times) before any build reads the files.
    std::vector<std::unique_ptr<TZipWriter>> writers;
    for (const std::int32_t threads : kThreadCounts) {
        writers.push_back(std::make_unique<TZipWriter>(false, GetParam(), ""));
        writers.back()->DeflateThreads = threads;
        for (const TItemSize& item : kItems)
            ASSERT_GE(writers.back()->AddSourceFile(dir / item.Name, ""), 0);
    }
    std::vector<std::string> archives;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        archives.push_back(dir / ("threads" + std::to_string(kThreadCounts[i]) + ".zip"));
        ASSERT_EQ(writers[i]->BuildArchive(archives.back()), TArchiveBuildResult::abrDone);
    }
    const std::string first = ReadFile(archives[0]);
    for (std::size_t i = 1; i < archives.size(); ++i)
        EXPECT_EQ(ReadFile(archives[i]) == first, true) << kThreadCounts[i] << " threads";

    ExpectReadersAccept(archives[0]);
    for (const TItemSize& item : kItems)
        EXPECT_EQ(UnzipEntry(archives[0], item.Name), ReadFile(dir / item.Name)) << item.Name;
}

INSTANTIATE_TEST_SUITE_P(Levels, WriterThreadsLevels,
                         ::testing::Values(TZipCompressionLevel::zclFastest, TZipCompressionLevel::zclNormal,
                                           TZipCompressionLevel::zclMaximum),
                         [](const auto& info) { return std::string(ToString(info.param)); });

// A many-block item interrupted at a progress step of its second block (random data leaves
// eight output blocks per input block), with the blocks after it in flight: eight threads
// hold at most twelve blocks, so the writer waits for the second block to pass it on.
enum class TInterruption { itCancel, itSourceShrinks };
constexpr int kInterruptAt = 12;

struct TInterruptCase {
    const char* Name;
    TInterruption Interruption;
    std::int32_t Threads;
};

std::ostream& operator<<(std::ostream& out, const TInterruptCase& c)
{
    return out << c.Name;
}

class WriterThreadsInterrupted : public ::testing::TestWithParam<TInterruptCase> {};

TEST_P(WriterThreadsInterrupted, EndsAsOnOneThreadAndLeavesNoThread)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    const TInterruptCase& c = GetParam();
    TTestDir dir;
    const std::string big = dir / "big.bin";
    const std::string original = RandomText(20 * kInputBlock, 5);
    WriteFile(dir / "a.txt", "alpha");
    WriteFile(big, original);
    WriteFile(dir / "c.txt", "charlie");
    TZipWriter writer;
    writer.DeflateThreads = c.Threads;
    for (const char* name : {"a.txt", "big.bin", "c.txt"})
        ASSERT_GE(writer.AddSourceFile(dir / name, ""), 0);

    std::vector<std::pair<std::string, TItemProgressStage>> stages;
    int bigData = 0;
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t, std::uint8_t, bool& cancel,
                                TItemProgressStage stage) {
        stages.emplace_back(name, stage);
        if (name != "big.bin" || stage != TItemProgressStage::ipsData || ++bigData != kInterruptAt)
            return;
        if (c.Interruption == TInterruption::itCancel)
            cancel = true;
        else
            fs::resize_file(big, original.size() / 2);
    };
    std::vector<std::string> failures;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t, TItemFailureAction&,
                               std::string&, TMemoryStream&) { failures.push_back(error.what()); };
    const int before = RunningThreads();
    const std::string archive = dir / "out.zip";
    const TArchiveBuildResult result = writer.BuildArchive(archive);
    EXPECT_EQ(RunningThreads(), before);

    // The big item's stages: the data step that interrupted it, then the failure and its end.
    const auto failed = std::find(stages.begin(), stages.end(),
                                  std::make_pair(std::string("big.bin"), TItemProgressStage::ipsDataFailed));
    ASSERT_NE(failed, stages.end());
    ASSERT_GE(failed - stages.begin(), 1);
    EXPECT_EQ(*(failed - 1), std::make_pair(std::string("big.bin"), TItemProgressStage::ipsData));
    EXPECT_EQ(*(failed + 1), std::make_pair(std::string("big.bin"), TItemProgressStage::ipsItemEnd));
    if (c.Interruption == TInterruption::itCancel) {
        EXPECT_EQ(bigData, kInterruptAt);
        EXPECT_EQ(result, TArchiveBuildResult::abrAborted);
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(failures, std::vector<std::string>{}) << "a cancel is no item failure";
        EXPECT_EQ(failed + 2, stages.end()) << "nothing after the cancelled item";
    } else {
        EXPECT_GE(bigData, kInterruptAt) << "the copy goes on up to the first byte missing";
        EXPECT_EQ(result, TArchiveBuildResult::abrPartial);
        EXPECT_EQ(failures, std::vector<std::string>{"Ошибка доступа к данным элемента №1 \"big.bin\".\r\n"
                                                     "EReadError: Stream read error"});
        EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"a.txt", "c.txt"}));
        ExpectReadersAccept(archive);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterThreadsInterrupted,
                         ::testing::Values(TInterruptCase{"cancel_1", TInterruption::itCancel, 1},
                                           TInterruptCase{"cancel_2", TInterruption::itCancel, 2},
                                           TInterruptCase{"cancel_8", TInterruption::itCancel, 8},
                                           TInterruptCase{"shrinks_1", TInterruption::itSourceShrinks, 1},
                                           TInterruptCase{"shrinks_2", TInterruption::itSourceShrinks, 2},
                                           TInterruptCase{"shrinks_8", TInterruption::itSourceShrinks, 8}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack
