// The archive build: its results, the per-item failure loop with every answer, password
// items, and the caller's extra blocks.
#include "platform/SysCalls.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <tuple>

namespace zpack {
namespace {

using namespace test;
namespace fs = std::filesystem;

class WriterBuild : public ::testing::Test {
protected:
    std::string MakeFile(const std::string& name, const std::string& content)
    {
        WriteFile(dir / name, content);
        return dir / name;
    }

    TTestDir dir;
    const std::string archive = dir / "out.zip";
};

// --- Results ------------------------------------------------------------------------------

TEST_F(WriterBuild, EmptyWriterFailsAndLeavesAnExistingFileAlone)
{
    WriteFile(archive, "keep me");
    TZipWriter writer;
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrFailed);
    EXPECT_EQ(ReadFile(archive), "keep me");
    EXPECT_FALSE(writer.Building());
}

TEST_F(WriterBuild, MissingSecondItemGivesAPartialArchiveOfTheOthers)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(MakeFile("b.txt", "bravo"), "");
    writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
    fs::remove(dir / "b.txt");

    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
    const TParsedArchive parsed = ParseZipArchive(archive);
    EXPECT_EQ(EntryNames(parsed), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(parsed.End.EntriesOnDisk, 2);
    EXPECT_EQ(parsed.End.TotalEntries, 2);
    EXPECT_EQ(writer.ExcludedCount(), 1);
    ASSERT_EQ(writer.CentralDirectory().size(), 3u);
    EXPECT_TRUE(writer.CentralDirectory()[1].Excluded);
    EXPECT_EQ(UnzipEntry(archive, "c.txt"), "charlie");
    ExpectReadersAccept(archive);
}

TEST_F(WriterBuild, FailedLastItemLeavesNoBytes)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(MakeFile("b.bin", RandomText(200000, 1)), "");
    fs::remove(dir / "b.bin");

    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedLocalHeader a = ParseLocalHeader(archive, 0);
    EXPECT_EQ(parsed.End.CentralDirOffset, a.DataOffset + parsed.Entries[0].CompressedSize);
    EXPECT_EQ(parsed.FileSize, parsed.End.CentralDirOffset + parsed.End.CentralDirSize + 22);
    ExpectReadersAccept(archive);
}

TEST_F(WriterBuild, EveryItemFailingLeavesNoFile)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(MakeFile("b.txt", "bravo"), "");
    fs::remove(dir / "a.txt");
    fs::remove(dir / "b.txt");
    WriteFile(archive, "old archive");
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrFailed);
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(WriterBuild, UncreatableArchiveRaisesTheFileLayersError)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    EXPECT_THROW(writer.BuildArchive(dir / "no/such/folder/out.zip"), EFCreateError);
    EXPECT_FALSE(writer.Building());
}

TEST_F(WriterBuild, WritesIntoAMemoryStream)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    TMemoryStream memory;
    ASSERT_EQ(writer.WriteArchive(memory), TArchiveBuildResult::abrDone);
    WriteFile(dir / "mem.zip", memory.Bytes());
    EXPECT_EQ(UnzipEntry(dir / "mem.zip", "a.txt"), "alpha");
}

// --- Data-access failures ----------------------------------------------------------------

// Makes open(2) fail with EACCES for one path a given number of times.
struct TOpenFault {
    std::string Path;
    int Remaining = 0;
};

TOpenFault& OpenFault()
{
    static TOpenFault fault;
    return fault;
}

int FaultyOpen(const char* path, int flags, mode_t mode)
{
    TOpenFault& fault = OpenFault();
    if (fault.Remaining > 0 && fault.Path == path) {
        --fault.Remaining;
        errno = EACCES;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

struct TActionCase {
    const char* Label;
    TItemFailureAction Action;
    bool Substitute;  // answer with the path of sub.txt
    bool SubstituteData;
    TArchiveBuildResult Result;
    std::vector<std::string> Names;
    std::string BContent; // what b.txt holds in the archive
    bool SubstituteRemains;
};

std::ostream& operator<<(std::ostream& out, const TActionCase& c)
{
    return out << c.Label;
}

class FailureActions
    : public WriterBuild,
      public ::testing::WithParamInterface<std::tuple<TActionCase, TZipCompressionLevel>> {};

TEST_P(FailureActions, AnswerDecidesWhatBecomesOfTheItem)
{
    const auto& [c, level] = GetParam();
    const std::string b = MakeFile("b.txt", "bravo");
    const std::string sub = MakeFile("sub.txt", "substitute");
    TZipWriter writer(false, level, "");
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(b, "");
    writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");

    int calls = 0;
    std::string message;
    std::string className;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t index,
                               TItemFailureAction& action, std::string& substitutePath, TMemoryStream& data) {
        ++calls;
        EXPECT_EQ(index, 1);
        EXPECT_EQ(action, TItemFailureAction::ifaSkip) << "the default answer";
        EXPECT_EQ(substitutePath, "");
        EXPECT_EQ(data.Size(), 0);
        if (calls > 1)
            return; // never loop for ever
        message = error.what();
        if (const auto* known = dynamic_cast<const Exception*>(&error))
            className = known->ClassName();
        action = c.Action;
        if (c.Substitute)
            substitutePath = sub;
        if (c.SubstituteData)
            data.WriteBuffer("fresh bytes", 11);
    };

    TSysCallsOverride restore;
    OpenFault() = {b, 1};
    SysCalls().open = &FaultyOpen;
    const TArchiveBuildResult result = writer.BuildArchive(archive);
    OpenFault() = {};

    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(className, "EZipWriterWrite");
    EXPECT_EQ(message, "Ошибка доступа к данным элемента №1 \"b.txt\".\r\nEFOpenError: Cannot open file \"" + b +
                           "\". Permission denied");
    EXPECT_EQ(fs::exists(sub), c.SubstituteRemains);
    if (c.Result == TArchiveBuildResult::abrAborted) {
        EXPECT_FALSE(fs::exists(archive));
        return;
    }
    const TParsedArchive parsed = ParseZipArchive(archive);
    EXPECT_EQ(EntryNames(parsed), c.Names);
    if (!c.BContent.empty()) {
        EXPECT_EQ(UnzipEntry(archive, "b.txt"), c.BContent);
    }
    ExpectReadersAccept(archive);

    const TZipWriterItem& item = writer.Items(1);
    if (c.SubstituteData) {
        EXPECT_EQ(item.SourcePath(), "");
        EXPECT_EQ(item.UncompressedSize(), 11);
    } else {
        EXPECT_EQ(item.SourcePath(), b) << "the item points at its own source again";
        EXPECT_EQ(item.UncompressedSize(), 5);
    }
}

const std::vector<std::string> kAll = {"a.txt", "b.txt", "c.txt"};

INSTANTIATE_TEST_SUITE_P(
    Build, FailureActions,
    ::testing::Combine(
        ::testing::Values(
            TActionCase{"retry", TItemFailureAction::ifaRetry, false, false, TArchiveBuildResult::abrDone, kAll,
                        "bravo", true},
            TActionCase{"value_outside_the_list_retries", static_cast<TItemFailureAction>(42), false, false,
                        TArchiveBuildResult::abrDone, kAll, "bravo", true},
            TActionCase{"skip", TItemFailureAction::ifaSkip, false, false, TArchiveBuildResult::abrPartial,
                        {"a.txt", "c.txt"}, "", true},
            TActionCase{"abort", TItemFailureAction::ifaAbort, false, false, TArchiveBuildResult::abrAborted, {}, "",
                        true},
            TActionCase{"use_other_file", TItemFailureAction::ifaUseOtherFile, true, false,
                        TArchiveBuildResult::abrDone, kAll, "substitute", true},
            TActionCase{"use_other_file_then_delete", TItemFailureAction::ifaUseOtherFileThenDelete, true, false,
                        TArchiveBuildResult::abrDone, kAll, "substitute", false},
            TActionCase{"use_other_data", TItemFailureAction::ifaUseOtherData, false, true,
                        TArchiveBuildResult::abrDone, kAll, "fresh bytes", true}),
        ::testing::Values(TZipCompressionLevel::zclStore, TZipCompressionLevel::zclNormal)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Label) + "_" + ToString(std::get<1>(info.param));
    });

// Makes open(2) fail with EACCES for any of a set of paths, every time.
std::vector<std::string>& UnopenablePaths()
{
    static std::vector<std::string> paths;
    return paths;
}

int OpenExceptListed(const char* path, int flags, mode_t mode)
{
    for (const auto& listed : UnopenablePaths()) {
        if (listed == path) {
            errno = EACCES;
            return -1;
        }
    }
    return RealSysCalls().open(path, flags, mode);
}

TEST_F(WriterBuild, SubstitutesAreUndoneForTheirOwnItemOnly)
{
    struct TAnswer {
        TItemFailureAction Action;
        std::string Path;
    };
    struct TCase {
        const char* Label;
        std::vector<TAnswer> Answers; // one per failure of b.txt, in order
        TArchiveBuildResult Result;
        std::string BContent;         // empty: b.txt is not in the archive
        bool Sub1Remains;
        bool Sub2Remains;
    };
    const std::string sub1 = dir / "sub1.txt";
    const std::string sub2 = dir / "sub2.txt";
    const TCase cases[] = {
        // sub1 cannot be opened: the second answer's file is the one written and deleted.
        {"second_substitute_written",
         {{TItemFailureAction::ifaUseOtherFileThenDelete, sub1}, {TItemFailureAction::ifaUseOtherFileThenDelete, sub2}},
         TArchiveBuildResult::abrDone, "second", true, false},
        {"substitute_failed_then_skipped",
         {{TItemFailureAction::ifaUseOtherFileThenDelete, sub1}, {TItemFailureAction::ifaSkip, ""}},
         TArchiveBuildResult::abrPartial, "", true, true},
        {"missing_substitute_retries_own_source",
         {{TItemFailureAction::ifaUseOtherFile, dir / "nowhere.txt"}, {TItemFailureAction::ifaSkip, ""}},
         TArchiveBuildResult::abrPartial, "", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        WriteFile(sub1, "first");
        WriteFile(sub2, "second");
        TZipWriter writer;
        writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
        writer.AddSourceFile(MakeFile("b.txt", "bravo"), "");
        writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
        const auto bAttributes = writer.Items(1).FileAttributes();
        fs::remove(dir / "b.txt"); // b's own source is gone for good

        std::size_t failures = 0;
        writer.OnItemFailure = [&](TZipWriter&, const std::exception&, std::int32_t index, TItemFailureAction& action,
                                   std::string& path, TMemoryStream&) {
            ASSERT_EQ(index, 1);
            ASSERT_LT(failures, c.Answers.size()) << "more failures than answers";
            action = c.Answers[failures].Action;
            path = c.Answers[failures].Path;
            ++failures;
        };
        TSysCallsOverride restore;
        UnopenablePaths() = {sub1};
        SysCalls().open = &OpenExceptListed;
        const TArchiveBuildResult result = writer.BuildArchive(archive);
        UnopenablePaths().clear();

        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(failures, c.Answers.size());
        if (c.BContent.empty()) {
            EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"a.txt", "c.txt"}));
        } else {
            EXPECT_EQ(UnzipEntry(archive, "b.txt"), c.BContent);
        }
        EXPECT_EQ(fs::exists(sub1), c.Sub1Remains);
        EXPECT_EQ(fs::exists(sub2), c.Sub2Remains);
        // b is put back exactly as it was added, although its file is gone; c is untouched.
        EXPECT_EQ(writer.Items(1).SourcePath(), dir / "b.txt");
        EXPECT_EQ(writer.Items(1).UncompressedSize(), 5);
        EXPECT_EQ(writer.Items(1).FileAttributes().ftLastWriteTime.Ticks(), bAttributes.ftLastWriteTime.Ticks());
        EXPECT_EQ(writer.Items(2).SourcePath(), dir / "c.txt");
        EXPECT_EQ(writer.Items(2).UncompressedSize(), 7);
        ExpectReadersAccept(archive);
    }
}

TEST_F(WriterBuild, PasswordItemsAreRefusedAndNeverWrittenInTheClear)
{
    TZipWriter writer(false, TZipCompressionLevel::zclStore, "secret");
    writer.AddSourceFile(MakeFile("open.txt", "visible"), "");
    writer.AddSourceFile(MakeFile("locked.txt", "PLAINTEXT-SECRET"), "");
    writer.Items(0).SetPassword("");
    std::vector<std::string> failures;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t, TItemFailureAction&,
                               std::string&, TMemoryStream&) {
        const auto* known = dynamic_cast<const Exception*>(&error);
        failures.push_back(std::string(known != nullptr ? known->ClassName() : "?") + ": " + error.what());
    };
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "EZipWriter: Элемент №1 \"locked.txt\" задан с паролем, а шифрование не поддерживается."}));
    EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"open.txt"}));
    EXPECT_EQ(ReadFile(archive).find("PLAINTEXT-SECRET"), std::string::npos);
    ExpectReadersAccept(archive);

    TZipWriter allLocked(false, TZipCompressionLevel::zclNormal, "secret");
    allLocked.AddSourceFile(dir / "locked.txt", "");
    EXPECT_EQ(allLocked.BuildArchive(dir / "none.zip"), TArchiveBuildResult::abrFailed);
    EXPECT_FALSE(fs::exists(dir / "none.zip"));
}
// --- Caller extra blocks -----------------------------------------------------------------------

TEST_F(WriterBuild, CallerExtraBlocksFollowTheWritersOwn)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.AddSourceFile(MakeFile("b.txt", "bravo"), "");
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
    writer.OnCentralExtraData = [&](TZipWriter&, std::int32_t index, std::int32_t block, std::uint16_t& id,
                                    TMemoryStream& data) {
        EXPECT_EQ(id, 0);
        EXPECT_EQ(data.Size(), 0);
        asked.emplace_back(index, block);
        if (block < 2) {
            id = static_cast<std::uint16_t>(0x6601 + block);
            const std::string payload = "item" + std::to_string(index) + "block" + std::to_string(block);
            data.WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
        }
    };
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    EXPECT_EQ(asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));

    const TParsedArchive parsed = ParseZipArchive(archive);
    for (std::size_t i = 0; i < 2; ++i) {
        const TParsedCentralHeader& e = parsed.Entries[i];
        const bool ntfs = e.FindExtra(0x000A) != nullptr;
        ASSERT_EQ(e.ExtraBlocks.size(), ntfs ? 3u : 2u);
        const std::size_t first = ntfs ? 1 : 0;
        for (std::size_t b = 0; b < 2; ++b) {
            const TParsedExtraBlock& block = e.ExtraBlocks[first + b];
            EXPECT_EQ(block.Id, 0x6601 + b);
            EXPECT_EQ(std::string(block.Data.begin(), block.Data.end()),
                      "item" + std::to_string(i) + "block" + std::to_string(b));
        }
    }
    ExpectReadersAccept(archive);
}

struct TExtraCase {
    const char* Label;
    std::uint16_t Id;
    std::size_t Size;
    const char* Error; // null: accepted
};

std::ostream& operator<<(std::ostream& out, const TExtraCase& c)
{
    return out << c.Label;
}

class ExtraBlockLimits : public WriterBuild, public ::testing::WithParamInterface<TExtraCase> {};

TEST_P(ExtraBlockLimits, SizeAndReservedIds)
{
    const TExtraCase& c = GetParam();
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.OnCentralExtraData = [&](TZipWriter&, std::int32_t, std::int32_t block, std::uint16_t& id,
                                    TMemoryStream& data) {
        if (block > 0)
            return;
        id = c.Id;
        const std::string payload(c.Size, 'e');
        data.WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
    };
    TMemoryStream memory;
    if (c.Error == nullptr) {
        ASSERT_EQ(writer.WriteArchive(memory), TArchiveBuildResult::abrDone);
        const std::string bytes(memory.Bytes().begin(), memory.Bytes().end());
        const std::string blockHeader = {static_cast<char>(c.Id & 0xFF), static_cast<char>(c.Id >> 8),
                                         static_cast<char>(c.Size & 0xFF), static_cast<char>(c.Size >> 8)};
        EXPECT_NE(bytes.find(blockHeader + std::string(c.Size, 'e')), std::string::npos);
    } else {
        EXPECT_THROW_MSG(writer.WriteArchive(memory), EZipWriter, c.Error);
        EXPECT_FALSE(writer.Building());
    }
}

constexpr const char* kTooLong = "Размер каждого блока расширенных данных не может превышать 65535 байт.";
constexpr const char* kReserved = "Нельзя использовать зарезервированные тэги блока расширенных данных.";

INSTANTIATE_TEST_SUITE_P(Build, ExtraBlockLimits,
                         ::testing::Values(TExtraCase{"size_65535", 0x6601, 65535, nullptr},
                                           TExtraCase{"size_65536", 0x6601, 65536, kTooLong},
                                           TExtraCase{"id_0", 0x0000, 4, kReserved},
                                           TExtraCase{"id_1", 0x0001, 4, kReserved},
                                           TExtraCase{"id_10", 0x000A, 4, kReserved},
                                           TExtraCase{"id_2", 0x0002, 4, nullptr}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(WriterBuild, ExtraBlockErrorEndsTheBuildAndLeavesTheFile)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.OnCentralExtraData = [](TZipWriter&, std::int32_t, std::int32_t, std::uint16_t& id, TMemoryStream& data) {
        id = 10;
        data.WriteBuffer("x", 1);
    };
    EXPECT_THROW_MSG(writer.BuildArchive(archive), EZipWriter, kReserved);
    EXPECT_TRUE(fs::exists(archive)) << "left as far as it was written, for the caller to remove";
}
} // namespace
} // namespace zpack
