// The build's progress events: stages and percentages, a cancel, and sources that change
// or a disk that fills while an item's data is copied (triggered from the events).
#include "platform/SysCalls.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>

namespace zpack {
namespace {

using namespace test;
namespace fs = std::filesystem;

// One recorded OnItemProgress call.
struct TProgressCall {
    std::string Name;
    // Kept as int although the event passes std::uint8_t, which a stream would print as a
    // character.
    int ItemPercent;
    int TotalPercent;
    TItemProgressStage Stage;
    // Compares all four fields, so comparing two vectors of calls checks names, percentages,
    // stages and their order at once.
    bool operator==(const TProgressCall&) const = default;
};

// GoogleTest finds this by argument lookup and prints readable calls when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TProgressCall& c)
{
    return out << "{" << c.Name << " " << c.Stage << " " << c.ItemPercent << "% " << c.TotalPercent << "%}";
}

using WriterProgress = TWriterFolderTest;

// --- Progress and cancel ---------------------------------------------------------------------

struct TPercentCase {
    const char* Label;
    std::size_t Size;
    // Bytes copied so far over Size, a half going to the even neighbour: 65,535 of 154,200 is 42.5
    // and gives 42, while 65,535 of 257,000 is 25.5 and gives 26.
    std::vector<int> DataPercents; // item (= total) percent at each ipsData
};

// Names the case in failure output, where GoogleTest would otherwise dump the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TPercentCase& c)
{
    return out << c.Label;
}

// TEST_P needs one class that is both the folder fixture and the source of GetParam.
class ProgressPercents : public WriterProgress, public ::testing::WithParamInterface<TPercentCase> {};

// Rebuilds the whole expected call list from the case: two opening calls at 0 %, one call for each
// block, the short last one included, and two closing calls at 100 %.
TEST_P(ProgressPercents, StoredCopyReportsEveryBlockRoundingHalvesToEven)
{
    const TPercentCase& c = GetParam();
    // Stored data is as long as its source, so the block count and each percentage follow from
    // Size alone.
    TZipWriter writer(false, TZipCompressionLevel::zclStore, "");
    writer.AddSourceFile(MakeFile("s.bin", std::string(c.Size, 's')), "");
    std::vector<TProgressCall> calls;
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t item, std::uint8_t total, bool&,
                                TItemProgressStage stage) { calls.push_back({name, item, total, stage}); };
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    std::vector<TProgressCall> expected = {{"s.bin", 0, 0, TItemProgressStage::ipsItemStart},
                                           {"s.bin", 0, 0, TItemProgressStage::ipsDataStart}};
    // The only item makes up the whole build, so item and total percent are equal.
    for (int percent : c.DataPercents)
        expected.push_back({"s.bin", percent, percent, TItemProgressStage::ipsData});
    expected.push_back({"s.bin", 100, 100, TItemProgressStage::ipsDataDone});
    expected.push_back({"s.bin", 100, 100, TItemProgressStage::ipsItemEnd});
    EXPECT_EQ(calls, expected);
}

// Blocks of 65,535 bytes: 154,200 gives 42.5, 85, 100; 257,000 gives 25.5, 51, 76.5, 100.
INSTANTIATE_TEST_SUITE_P(Progress, ProgressPercents,
                         ::testing::Values(TPercentCase{"half_down_to_even", 154200, {42, 85, 100}},
                                           TPercentCase{"halves_both_ways", 257000, {26, 51, 76, 100}},
                                           TPercentCase{"one_block", 1000, {100}}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The total is measured against the 150,000 bytes of both sources together. When two.bin starts,
// the item percent falls back to 0 while the total stays at 67, and its only block then takes both
// to 100.
TEST_F(WriterProgress, TotalPercentSpansItemsAndKeepsItsValueBetweenThem)
{
    TZipWriter writer(false, TZipCompressionLevel::zclStore, "");
    writer.AddSourceFile(MakeFile("one.bin", std::string(100000, '1')), "");
    writer.AddSourceFile(MakeFile("two.bin", std::string(50000, '2')), "");
    std::vector<TProgressCall> calls;
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t item, std::uint8_t total, bool&,
                                TItemProgressStage stage) { calls.push_back({name, item, total, stage}); };
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    // Total: 65,535 / 1,500 = 43.69; 100,000 / 1,500 = 66.67; 150,000 / 1,500 = 100.
    const std::vector<TProgressCall> expected = {
        {"one.bin", 0, 0, TItemProgressStage::ipsItemStart},   {"one.bin", 0, 0, TItemProgressStage::ipsDataStart},
        {"one.bin", 66, 44, TItemProgressStage::ipsData},      {"one.bin", 100, 67, TItemProgressStage::ipsData},
        {"one.bin", 100, 67, TItemProgressStage::ipsDataDone}, {"one.bin", 100, 67, TItemProgressStage::ipsItemEnd},
        {"two.bin", 0, 67, TItemProgressStage::ipsItemStart},  {"two.bin", 0, 67, TItemProgressStage::ipsDataStart},
        {"two.bin", 100, 100, TItemProgressStage::ipsData},    {"two.bin", 100, 100, TItemProgressStage::ipsDataDone},
        {"two.bin", 100, 100, TItemProgressStage::ipsItemEnd},
    };
    EXPECT_EQ(calls, expected);
}

// On one thread the output follows the reading, so each notification has read further; on
// more threads the blocks are read ahead of their output, and the last notifications come
// once all is read (the item then stands at 100 % for several of them).
TEST_F(WriterProgress, DeflateReportsDataOncePerFullOutputBlock)
{
    for (const std::int32_t threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TZipWriter writer;
        writer.DeflateThreads = threads;
        writer.AddSourceFile(MakeFile("r.bin", RandomText(300000, 9)), "");
        std::vector<TProgressCall> calls;
        writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t item, std::uint8_t total,
                                    bool&, TItemProgressStage stage) { calls.push_back({name, item, total, stage}); };
        ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
        // Read back from the archive, because the compressed length depends on the deflate output
        // and cannot be written down beforehand.
        const std::uint64_t compressed = ParseZipArchive(archive).Entries.at(0).CompressedSize;

        std::vector<TItemProgressStage> stages;
        // Starting from 0 means that, on one thread, even the first data call has to show some
        // progress.
        int lastPercent = 0;
        for (const TProgressCall& call : calls) {
            stages.push_back(call.Stage);
            if (call.Stage == TItemProgressStage::ipsData) {
                if (threads == 1)
                    EXPECT_GT(call.ItemPercent, lastPercent);
                else
                    EXPECT_GE(call.ItemPercent, lastPercent);
                EXPECT_LE(call.ItemPercent, 100);
                lastPercent = call.ItemPercent;
            }
        }
        std::vector<TItemProgressStage> expected = {TItemProgressStage::ipsItemStart,
                                                    TItemProgressStage::ipsDataStart};
        // The division drops the remainder, as a last block that is not full raises no ipsData:
        // 200,000 compressed bytes would give 3 calls, and fewer than 65,536 none. A stored copy
        // differs here and reports its short last block too.
        expected.insert(expected.end(), compressed / 65536, TItemProgressStage::ipsData);
        expected.push_back(TItemProgressStage::ipsDataDone);
        expected.push_back(TItemProgressStage::ipsItemEnd);
        EXPECT_EQ(stages, expected);
    }
}

// Cancels from inside the second of three items and checks how the events wind down: the item in
// progress is closed, the next one is never announced and no archive stays behind.
TEST_F(WriterProgress, CancelDuringDataAbortsAndDeletesTheFile)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    // Has to compress to at least one full output block, or ipsData would not come and nothing
    // would cancel the build.
    writer.AddSourceFile(MakeFile("big.bin", RandomText(300000, 2)), "");
    writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
    std::vector<std::pair<std::string, TItemProgressStage>> calls;
    bool failureCalled = false;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception&, std::int32_t, TItemFailureAction&, std::string&,
                               TMemoryStream&) { failureCalled = true; };
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t, std::uint8_t, bool& cancel,
                                TItemProgressStage stage) {
        EXPECT_FALSE(cancel) << "false on entry";
        calls.emplace_back(name, stage);
        if (name == "big.bin" && stage == TItemProgressStage::ipsData)
            cancel = true;
    };
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrAborted);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(failureCalled) << "a cancel is no item failure";
    // Stops here if there are too few calls, since stepping back 3 from the end would then leave
    // the vector.
    ASSERT_GE(calls.size(), 3u);
    const std::vector<std::pair<std::string, TItemProgressStage>> tail(calls.end() - 3, calls.end());
    // A cancelled item gets ipsDataFailed in place of ipsDataDone but still gets its ipsItemEnd,
    // so a handler can pair starts with ends. No call for c.txt follows.
    EXPECT_EQ(tail, (std::vector<std::pair<std::string, TItemProgressStage>>{
                        {"big.bin", TItemProgressStage::ipsData},
                        {"big.bin", TItemProgressStage::ipsDataFailed},
                        {"big.bin", TItemProgressStage::ipsItemEnd}}));
}

// --- Sources that change or fail during the copy -------------------------------------------

struct TChangeCase {
    const char* Label;
    TZipCompressionLevel Level;
    std::int64_t NewSize; // the source's size after the first block (longer: appended)
    std::string Failure;  // the message the item fails with ({path}: the source's); empty: it succeeds
};

std::ostream& operator<<(std::ostream& out, const TChangeCase& c)
{
    return out << c.Label;
}

class ChangingSource : public WriterProgress, public ::testing::WithParamInterface<TChangeCase> {};

// Changes the source from within the build's own progress event, which puts the change at a known
// point of the copy without a second thread or any timing.
TEST_P(ChangingSource, ChangeAfterTheFirstBlock)
{
    const TChangeCase& c = GetParam();
    // Held in memory because the file itself no longer has this content once the handler has run.
    const std::string original = RandomText(400000, 11);
    const std::string path = MakeFile("src.bin", original);
    TZipWriter writer(false, c.Level, "");
    // One thread: its output follows the reading, so the change lands in the middle of the
    // copy (more threads read blocks ahead of their output).
    writer.DeflateThreads = 1;
    // Gives src.bin the index 1 that the expected messages name, and leaves one good entry to find
    // when src.bin fails.
    writer.AddSourceFile(MakeFile("first.txt", "first"), "");
    writer.AddSourceFile(path, "");
    bool changed = false;
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t, std::uint8_t, bool&,
                                TItemProgressStage stage) {
        // Only the first data call for src.bin makes the change; the later ones must not touch the
        // file again.
        if (changed || name != "src.bin" || stage != TItemProgressStage::ipsData)
            return;
        changed = true;
        // Growing keeps the first 400,000 bytes as they were and adds new ones behind them, so the
        // bytes the writer counted at the start can still be read in full.
        if (c.NewSize > static_cast<std::int64_t>(original.size()))
            WriteFile(path, original + RandomText(static_cast<std::size_t>(c.NewSize) - original.size(), 12));
        else
            fs::resize_file(path, static_cast<std::uintmax_t>(c.NewSize));
    };
    std::string failure;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t, TItemFailureAction&,
                               std::string&, TMemoryStream&) { failure = error.what(); };

    const TArchiveBuildResult result = writer.BuildArchive(archive);
    // Without this, a build that raised no ipsData would leave the source as it was and test
    // nothing.
    ASSERT_TRUE(changed);
    // The folder is known only at run time, so a case holds a placeholder, 6 characters long, that
    // is replaced here.
    std::string expected = c.Failure;
    if (const auto at = expected.find("{path}"); at != std::string::npos)
        expected.replace(at, 6, path);
    EXPECT_EQ(failure, expected);
    if (c.Failure.empty()) {
        EXPECT_EQ(result, TArchiveBuildResult::abrDone);
        EXPECT_EQ(UnzipEntry(archive, "src.bin"), original) << "only the bytes counted at the start";
    } else {
        EXPECT_EQ(result, TArchiveBuildResult::abrPartial);
        // The failed item leaves no entry behind, although part of its data had already been
        // copied.
        EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"first.txt"}));
    }
    ExpectReadersAccept(archive);
}

// Each message has two parts: the failed access to item 1, then the class and text of the error
// beneath it. Cut to 100,000, the file ends 300,000 bytes before its counted size; cut to 1,000,
// it is shorter than the 65,535 bytes the stored copy has already taken.
INSTANTIATE_TEST_SUITE_P(
    Progress, ChangingSource,
    ::testing::Values(
        TChangeCase{"deflate_shrinks", TZipCompressionLevel::zclNormal, 100000,
                    "Ошибка доступа к данным элемента №1 \"src.bin\".\r\nEReadError: Stream read error"},
        // Read to its counted size, then found changed: as GNU tar's "file changed as we read it".
        TChangeCase{"deflate_grows", TZipCompressionLevel::zclNormal, 500000,
                    "Ошибка доступа к данным элемента №1 \"src.bin\".\r\nEFileChanged: File changed as it was read: "
                    "\"{path}\""},
        TChangeCase{"stored_shrinks_below_what_was_read", TZipCompressionLevel::zclStore, 1000,
                    "Ошибка доступа к данным элемента №1 \"src.bin\".\r\nEZipWriterWrite: "
                    "Ошибка записи данных элемента №1 \"src.bin\"."}),
    [](const auto& info) { return std::string(info.param.Label); });

// Makes write(2) fail with ENOSPC while armed.
bool& WritesFail()
{
    // One flag for the whole process, as FaultyWrite is a plain function and can capture nothing.
    // It outlives the test, so whoever arms it has to disarm it.
    static bool armed = false;
    return armed;
}

// Stands in for write(2) and keeps its contract: -1 with the reason in errno on failure, otherwise
// the result of the real call.
ssize_t FaultyWrite(int fd, const void* buffer, size_t count)
{
    if (WritesFail()) {
        errno = ENOSPC;
        return -1;
    }
    // Goes to the real table, since SysCalls().write points to this function while the test runs
    // and would call it again without end.
    return RealSysCalls().write(fd, buffer, count);
}

// The handlers drive the fault: progress arms it when the data of big.bin starts, and the failure
// handler disarms it, so only the middle item meets the full disk.
TEST_F(WriterProgress, FullDiskDuringDeflateFailsTheItemWithTheFinishingError)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(MakeFile("big.bin", RandomText(300000, 5)), "");
    writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
    writer.OnItemProgress = [&](TZipWriter&, const std::string& name, std::uint8_t, std::uint8_t, bool&,
                                TItemProgressStage stage) {
        // Armed no earlier, so a.txt is written normally and stays in the archive.
        if (name == "big.bin" && stage == TItemProgressStage::ipsDataStart)
            WritesFail() = true;
    };
    std::string className;
    std::string message;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t, TItemFailureAction&,
                               std::string&, TMemoryStream&) {
        // Has to happen before the build goes on, or c.txt and the end of the archive could not be
        // written either.
        WritesFail() = false;
        // The event passes a std::exception; the class name is only there if the error derives
        // from Exception, and "?" makes the check below fail for others.
        const auto* known = dynamic_cast<const Exception*>(&error);
        className = known != nullptr ? known->ClassName() : "?";
        message = error.what();
    };
    TSysCallsOverride restore;
    // Only write is replaced; FaultyWrite passes calls through until the flag is armed.
    SysCalls().write = &FaultyWrite;
    const TArchiveBuildResult result = writer.BuildArchive(archive);
    // Covers a build that never called the failure handler, so the static flag cannot reach later
    // tests.
    WritesFail() = false;

    EXPECT_EQ(result, TArchiveBuildResult::abrPartial);
    // The copy failed first (a short write), but finishing the compressor failed too, and
    // that later failure is the one reported - unwrapped, as it is no data-access failure.
    EXPECT_EQ(className, "EZCompressionError");
    EXPECT_EQ(message, "Buffer error");
    // The items on both sides of the failed one are kept, which shows that the build carried on
    // after the error.
    EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"a.txt", "c.txt"}));
    ExpectReadersAccept(archive);
}

} // namespace
} // namespace zpack
