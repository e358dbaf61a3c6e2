// The archive build: its results, the per-item failure loop with every answer, password
// items, and the caller's extra blocks.
#include "platform/Errors.h"
#include "platform/posix/SysCalls.h"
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

using WriterBuild = TWriterFolderTest;

// --- Results ------------------------------------------------------------------------------

TEST_F(WriterBuild, EmptyWriterFailsAndLeavesAnExistingFileAlone)
{
    // A writer without items fails before the target is opened for writing, so the old content
    // survives. Once there are items to try, a failed build does remove an existing file, as
    // EveryItemFailingLeavesNoFile shows.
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
    // The file goes away after it was added, so adding succeeds and the error first appears while
    // the archive is being built. No OnItemFailure handler is set, and the item is skipped by
    // default.
    fs::remove(dir / "b.txt");

    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
    const TParsedArchive parsed = ParseZipArchive(archive);
    EXPECT_EQ(EntryNames(parsed), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(parsed.End.EntriesOnDisk, 2);
    EXPECT_EQ(parsed.End.TotalEntries, 2);
    EXPECT_EQ(writer.ExcludedCount(), 1);
    // The writer's own list keeps a slot for each item added, with the failed one marked, so item
    // indexes do not shift. The directory in the file holds just the two that were written.
    ASSERT_EQ(writer.CentralDirectory().size(), 3u);
    EXPECT_TRUE(writer.CentralDirectory()[1].Excluded);
    EXPECT_EQ(UnzipEntry(archive, "c.txt"), "charlie");
    ExpectReadersAccept(archive);
}

// A failed item at the end has nothing after it to cover up leftovers. The directory must start
// exactly where the data of a.txt ends, and the file must be just that data, the directory and the
// 22-byte end record.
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

// The target holds an older archive beforehand. With no item left to keep, the build deletes the
// file at that path, and the old content is not brought back.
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
    // Failing to create the archive is no item failure: the exception reaches the caller, and
    // Building() must be false again afterwards, although the build was left by an exception.
    EXPECT_THROW(writer.BuildArchive(dir / "no/such/folder/out.zip"), EFCreateError);
    EXPECT_FALSE(writer.Building());
}

TEST_F(WriterBuild, WritesIntoAMemoryStream)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    TMemoryStream memory;
    // WriteArchive takes any stream the caller owns. The bytes are saved to a file afterwards so
    // that an outside reader can open them.
    ASSERT_EQ(writer.WriteArchive(memory), TArchiveBuildResult::abrDone);
    WriteFile(dir / "mem.zip", memory.Bytes());
    EXPECT_EQ(UnzipEntry(dir / "mem.zip", "a.txt"), "alpha");
}

// --- Data-access failures ----------------------------------------------------------------

// Makes open(2) fail with EACCES for one path a given number of times.
struct TOpenFault {
    std::string Path;
    // Counts down with each refused call. At 0 the path opens normally, which is what lets a retry
    // succeed.
    int Remaining = 0;
};

// The replaced system call is a plain function pointer and cannot capture anything, so the test
// and FaultyOpen share this one static object. Tests have to reset it when they are done.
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
        // errno has to be set along with the -1, because the error message under test ends with
        // the system's text for it.
        errno = EACCES;
        return -1;
    }
    // The call goes to the real table. Going through SysCalls() here would lead straight back into
    // this function.
    return RealSysCalls().open(path, flags, mode);
}

struct TActionCase {
    const char* Label;
    TItemFailureAction Action;
    // The path and the data are separate answers: one hands over a file name, the other fills the
    // stream passed to the handler.
    bool Substitute;  // answer with the path of sub.txt
    bool SubstituteData;
    TArchiveBuildResult Result;
    std::vector<std::string> Names;
    // Empty when b.txt is not expected in an archive, in which case its content is not looked up.
    std::string BContent; // what b.txt holds in the archive
    // False just for the answer that asks for the substitute to be deleted once it has been used.
    bool SubstituteRemains;
};

std::ostream& operator<<(std::ostream& out, const TActionCase& c)
{
    return out << c.Label;
}

class FailureActions
    : public WriterBuild,
      public ::testing::WithParamInterface<std::tuple<TActionCase, TZipCompressionLevel>> {};

// Opening b.txt fails exactly once, in the middle of three items, and the handler gives the answer
// under test. The test then checks four things: the build result, the archive's content, whether
// the substitute file is still there, and what the item itself says afterwards.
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
    // The handler receives the answer, the path and the data by reference and changes them in
    // place. Each starts at its default, so a handler that does nothing means skip.
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t index,
                               TItemFailureAction& action, std::string& substitutePath, TMemoryStream& data) {
        ++calls;
        EXPECT_EQ(index, 1);
        EXPECT_EQ(action, TItemFailureAction::ifaSkip) << "the default answer";
        EXPECT_EQ(substitutePath, "");
        EXPECT_EQ(data.Size(), 0);
        // After the first failure the action stays at skip, so an unexpected second failure ends
        // the item, and the count checked below then reveals it.
        if (calls > 1)
            return; // never loop for ever
        message = error.what();
        // The parameter is a std::exception, which carries no class name, so the name is read
        // through the library's own base class when the object has it.
        if (const auto* known = dynamic_cast<const Exception*>(&error))
            className = known->ClassName();
        action = c.Action;
        if (c.Substitute)
            substitutePath = sub;
        // "fresh bytes" is 11 bytes long, the same number the item reports as its size at the end.
        if (c.SubstituteData)
            data.WriteBuffer("fresh bytes", 11);
    };

    // Declared before the table is changed, so that the original calls come back on every way out
    // of the test, including the early return for an aborted build.
    TSysCallsOverride restore;
    // One failure only: a retry then finds the file readable and gets "bravo".
    OpenFault() = {b, 1};
    SysCalls().open = &FaultyOpen;
    const TArchiveBuildResult result = writer.BuildArchive(archive);
    // Cleared at once, so that the checks below can open b.txt without running into a fault.
    OpenFault() = {};

    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(calls, 1);
    // The handler sees the wrapping error. The class and text of the original, EFOpenError, are
    // carried in the second line of its message, after the item's index and archive name.
    EXPECT_EQ(className, "EZipWriterWrite");
    EXPECT_EQ(message, "Ошибка доступа к данным элемента №1 \"b.txt\".\r\nEFOpenError: Cannot open file \"" + b +
                           "\". Permission denied");
    EXPECT_EQ(fs::exists(sub), c.SubstituteRemains);
    // An aborted build leaves no file, so there is nothing to parse.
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
    // Replacement data becomes the item's content for good: the source path is empty and the size
    // is 11. A replacement file is lent for the one write: the archive holds the 10 bytes of
    // "substitute", yet the item again names b.txt with its 5 bytes.
    if (c.SubstituteData) {
        EXPECT_EQ(item.SourcePath(), "");
        EXPECT_EQ(item.UncompressedSize(), 11);
    } else {
        EXPECT_EQ(item.SourcePath(), b) << "the item points at its own source again";
        EXPECT_EQ(item.UncompressedSize(), 5);
    }
}

const std::vector<std::string> kAll = {"a.txt", "b.txt", "c.txt"};

// Seven answers at two levels give 14 tests. The value 42 matches no enumerator and has to behave
// like a retry, so an answer the writer does not know leads neither to a lost item nor to an
// abort.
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
        // The level is added because test names must be unique, and the same label occurs once per
        // level.
        return std::string(std::get<0>(info.param).Label) + "_" + ToString(std::get<1>(info.param));
    });

// Makes open(2) fail with EACCES for any of a set of paths, every time.
std::vector<std::string>& UnopenablePaths()
{
    // Unlike OpenFault, this list has no counter: a listed path stays closed until the test clears
    // the list, however often it is tried.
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

// Covers a chain of two failures for one item, where the first answer itself turns out to be
// unusable. A substitute is deleted only if it was the file really written, and afterwards the
// item has to describe its own source again.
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
    // In the first case b.txt is missing, sub1 is refused and sub2 is written, so sub2 is deleted
    // and sub1 stays. In the second, sub1 is refused and the item is then skipped, so both remain.
    // In the third, the named file does not exist, which leads to a second failure and the skip.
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
        // Written anew for each case, because an earlier one may have deleted sub2.
        WriteFile(sub1, "first");
        WriteFile(sub2, "second");
        TZipWriter writer;
        writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
        writer.AddSourceFile(MakeFile("b.txt", "bravo"), "");
        writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
        // Taken while the file still exists. After the removal these attributes could not be read
        // from disk again, so restoring them depends on what the item remembered.
        const auto bAttributes = writer.Items(1).FileAttributes();
        fs::remove(dir / "b.txt"); // b's own source is gone for good

        std::size_t failures = 0;
        writer.OnItemFailure = [&](TZipWriter&, const std::exception&, std::int32_t index, TItemFailureAction& action,
                                   std::string& path, TMemoryStream&) {
            ASSERT_EQ(index, 1);
            // Guards the index into the answers. A failing assertion returns from the lambda
            // alone, with the action still at its default, so the build goes on to its end.
            ASSERT_LT(failures, c.Answers.size()) << "more failures than answers";
            action = c.Answers[failures].Action;
            path = c.Answers[failures].Path;
            ++failures;
        };
        TSysCallsOverride restore;
        // Just sub1 is refused by the faulty call. The file b.txt fails for a real reason: it is
        // gone.
        UnopenablePaths() = {sub1};
        SysCalls().open = &OpenExceptListed;
        const TArchiveBuildResult result = writer.BuildArchive(archive);
        UnopenablePaths().clear();

        EXPECT_EQ(result, c.Result);
        // Both answers must have been asked for, so a chain that ends early is caught as well as
        // one that runs on.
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
        // 5 is the length of "bravo", not the 6 bytes of "second" that were written in its place.
        EXPECT_EQ(writer.Items(1).UncompressedSize(), 5);
        EXPECT_EQ(writer.Items(1).FileAttributes().ftLastWriteTime.Ticks(), bAttributes.ftLastWriteTime.Ticks());
        EXPECT_EQ(writer.Items(2).SourcePath(), dir / "c.txt");
        // "charlie" has 7 bytes. A restore applied to the wrong item would show up here.
        EXPECT_EQ(writer.Items(2).UncompressedSize(), 7);
        ExpectReadersAccept(archive);
    }
}

// An item with a password is refused rather than written unprotected. Items are stored without
// compression here, so that a leaked text could be found in the archive by a plain search.
TEST_F(WriterBuild, PasswordItemsAreRefusedAndNeverWrittenInTheClear)
{
    TZipWriter writer(false, TZipCompressionLevel::zclStore, "secret");
    writer.AddSourceFile(MakeFile("open.txt", "visible"), "");
    writer.AddSourceFile(MakeFile("locked.txt", "PLAINTEXT-SECRET"), "");
    // The constructor's password goes to items as they are added. Clearing it on item 0 makes that
    // one writable and leaves item 1 locked.
    writer.Items(0).SetPassword("");
    std::vector<std::string> failures;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t, TItemFailureAction&,
                               std::string&, TMemoryStream&) {
        const auto* known = dynamic_cast<const Exception*>(&error);
        failures.push_back(std::string(known != nullptr ? known->ClassName() : "?") + ": " + error.what());
    };
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
    // The refusal passes through the same handler as an unreadable file, but its class is
    // EZipWriter and not EZipWriterWrite. The handler leaves the default answer, so the item is
    // skipped.
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "EZipWriter: Элемент №1 \"locked.txt\" задан с паролем, а шифрование не поддерживается."}));
    EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string>{"open.txt"}));
    EXPECT_EQ(ReadFile(archive).find("PLAINTEXT-SECRET"), std::string::npos);
    ExpectReadersAccept(archive);

    // With the only item refused nothing is left to keep, so the build fails and leaves no file,
    // here at the normal level.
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
    // The writer calls the handler for block 0, 1, 2 and so on, until a call leaves the data
    // empty. Two blocks per item therefore take three calls, which the list of questions below
    // spells out for both items.
    writer.OnCentralExtraData = [&](TZipWriter&, std::int32_t index, std::int32_t block, std::uint16_t& id,
                                    TMemoryStream& data) {
        // Both outputs must arrive cleared. Values left over from the previous block would
        // otherwise look like an answer and the questions would not end.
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
        // The writer's own NTFS block, present if the file has a creation time, comes first and
        // shifts the caller's blocks by one.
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
    // The handler below answers as long as its block number is within this list, then leaves the
    // stream empty to end the series.
    std::vector<std::size_t> Sizes; // one caller block each
    bool Ntfs;                      // the item has a creation time: a 36-byte block of the writer's own
    const char* Error;              // null: accepted
};

std::ostream& operator<<(std::ostream& out, const TExtraCase& c)
{
    return out << c.Label;
}

class ExtraBlockLimits : public WriterBuild, public ::testing::WithParamInterface<TExtraCase> {};

// Each case builds one item with a chosen set of extra blocks. A refused set raises out of
// WriteArchive; an accepted one must come back with its exact bytes and with a field length that
// counts every header.
TEST_P(ExtraBlockLimits, BlockSizeFieldLengthAndReservedIds)
{
    const TExtraCase& c = GetParam();
    const std::string source = MakeFile("a.txt", "alpha");
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesEx(source, attributes));
    // The creation time is set by hand, so the 36-byte block appears, or does not, regardless of
    // what the file system keeps. A zero time means no block.
    attributes.ftCreationTime = c.Ntfs ? TFileTime{0x11111111, 0x01D00001} : TFileTime{};
    TZipWriter writer;
    ASSERT_EQ(writer.AddSourceFileWithAttributes(source, attributes, ""), 0);
    writer.OnCentralExtraData = [&](TZipWriter&, std::int32_t, std::int32_t block, std::uint16_t& id,
                                    TMemoryStream& data) {
        if (static_cast<std::size_t>(block) >= c.Sizes.size())
            return;
        // Later blocks take the following ids, so 0x6601 and 0x6602 can be looked up separately.
        id = static_cast<std::uint16_t>(c.Id + block);
        // Each block is filled with its own letter, 'e' and then 'f', so mixed-up blocks would not
        // compare equal.
        const std::string payload(c.Sizes[static_cast<std::size_t>(block)], static_cast<char>('e' + block));
        data.WriteBuffer(payload.data(), static_cast<std::int32_t>(payload.size()));
    };
    TMemoryStream memory;
    if (c.Error != nullptr) {
        // These errors concern the caller's handler, not the item's data, so they raise out of the
        // build and do not lead to a skipped item.
        EXPECT_THROW_MSG(writer.WriteArchive(memory), EZipWriter, c.Error);
        EXPECT_FALSE(writer.Building());
        return;
    }
    ASSERT_EQ(writer.WriteArchive(memory), TArchiveBuildResult::abrDone);
    WriteFile(archive, memory.Bytes());
    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedCentralHeader& e = parsed.Entries[0];
    std::size_t length = c.Ntfs ? 36 : 0;
    for (std::size_t b = 0; b < c.Sizes.size(); ++b) {
        const TParsedExtraBlock* block = e.FindExtra(static_cast<std::uint16_t>(c.Id + b));
        ASSERT_NE(block, nullptr) << "block " << b;
        EXPECT_EQ(block->Data, std::vector<std::uint8_t>(c.Sizes[b], static_cast<std::uint8_t>('e' + b)));
        // 4 is the block header, a 2-byte id and a 2-byte size.
        length += 4 + c.Sizes[b];
    }
    EXPECT_EQ(e.ExtraLength, length);
    EXPECT_EQ(e.FindExtra(0x000A) != nullptr, c.Ntfs);
    ExpectReadersAccept(archive);
}

// Applies to the data of a single block: 65536 bytes are refused here, while 65535 pass this check
// and fail on the length of the whole field, since 65535 + 4 = 65539.
constexpr const char* kTooLong = "Размер каждого блока расширенных данных не может превышать 65535 байт.";
// Raised for ids 0, 1 and 10; id 2 is accepted. Id 1 is the Zip64 block and 10 the NTFS block that
// the writer makes itself.
constexpr const char* kReserved = "Нельзя использовать зарезервированные тэги блока расширенных данных.";
// Applies to the sum over all blocks with their headers. Exactly at the limit are 65531 + 4, 36 +
// 4 + 65495, and 40000 + 25527 + 2 * 4: each makes 65535, and one byte more is refused.
constexpr const char* kFieldTooLong = "Расширенные данные элемента №0 \"a.txt\" длиннее 65535 байт.";

// The field's length counts every block with its 4-byte header: 65535 in all at most.
INSTANTIATE_TEST_SUITE_P(
    Build, ExtraBlockLimits,
    ::testing::Values(TExtraCase{"one_block_fills_the_field", 0x6601, {65531}, false, nullptr},
                      TExtraCase{"one_block_one_byte_over", 0x6601, {65532}, false, kFieldTooLong},
                      TExtraCase{"block_data_65535", 0x6601, {65535}, false, kFieldTooLong},
                      TExtraCase{"block_data_65536", 0x6601, {65536}, false, kTooLong},
                      TExtraCase{"with_ntfs_fills_the_field", 0x6601, {65495}, true, nullptr},
                      TExtraCase{"with_ntfs_one_byte_over", 0x6601, {65496}, true, kFieldTooLong},
                      TExtraCase{"two_blocks_fill_the_field", 0x6601, {40000, 25527}, false, nullptr},
                      TExtraCase{"two_blocks_one_byte_over", 0x6601, {40000, 25528}, false, kFieldTooLong},
                      TExtraCase{"id_0", 0x0000, {4}, false, kReserved},
                      TExtraCase{"id_1", 0x0001, {4}, false, kReserved},
                      TExtraCase{"id_10", 0x000A, {4}, false, kReserved},
                      TExtraCase{"id_2", 0x0002, {4}, false, nullptr}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(WriterBuild, ExtraBlockErrorEndsTheBuildAndLeavesTheFile)
{
    TZipWriter writer;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    writer.OnCentralExtraData = [](TZipWriter&, std::int32_t, std::int32_t, std::uint16_t& id, TMemoryStream& data) {
        // Id 10 is reserved, so the very first answer ends the build. By then the archive has been
        // created, and unlike an aborted or failed build, this exception does not delete it.
        id = 10;
        data.WriteBuffer("x", 1);
    };
    EXPECT_THROW_MSG(writer.BuildArchive(archive), EZipWriter, kReserved);
    EXPECT_TRUE(fs::exists(archive)) << "left as far as it was written, for the caller to remove";
}

// --- Names and comments longer than their 16-bit length fields -----------------------------

std::string Repeat(const std::string& piece, std::size_t times)
{
    // Takes a string rather than a char because one Cyrillic letter is two bytes in UTF-8, which
    // std::string(n, c) cannot repeat.
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct TTextLimitCase {
    const char* Label;
    std::string Name;    // archive name of the middle item
    std::string Comment; // its comment
    bool Utf8;           // names and comments written in UTF-8 rather than CP866
    // Counts bytes in the archive's encoding, not in the UTF-8 source text, so the two differ for
    // Cyrillic names in CP866.
    std::size_t NameBytes;    // as written, when accepted
    std::size_t CommentBytes; // as written, when accepted
    const char* Failure;      // the middle item's failure; null: accepted
};

std::ostream& operator<<(std::ostream& out, const TTextLimitCase& c)
{
    return out << c.Label;
}

class TextLimits : public WriterBuild, public ::testing::WithParamInterface<TTextLimitCase> {};

// The oversized item stands between two ordinary ones. If it is refused, the archive must hold the
// other two with no trace of it; if it is accepted at the limit, the record after it must still be
// found, which would fail if a length had wrapped round to 16 bits.
TEST_P(TextLimits, TextsPastTheirLengthFieldFailTheItemBeforeAnythingIsWritten)
{
    const TTextLimitCase& c = GetParam();
    TZipWriter writer;
    writer.UseUtf8Names = c.Utf8;
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), "");
    ASSERT_EQ(writer.AddSourceFile(MakeFile("b.txt", "bravo"), c.Name), 1);
    writer.AddSourceFile(MakeFile("c.txt", "charlie"), "");
    writer.Items(1).SetItemComment(c.Comment);
    std::vector<std::string> failures;
    writer.OnItemFailure = [&](TZipWriter&, const std::exception& error, std::int32_t index, TItemFailureAction&,
                               std::string&, TMemoryStream&) {
        const auto* known = dynamic_cast<const Exception*>(&error);
        failures.push_back(std::to_string(index) + " " + (known != nullptr ? known->ClassName() : "?") + ": " +
                           error.what());
    };
    int middleStarted = 0;
    // Counts the start reports for item 1. Zero of them proves that the length check comes before
    // the item is begun, so no bytes have to be taken back.
    writer.OnItemProgress = [&](TZipWriter& w, const std::string&, std::uint8_t, std::uint8_t, bool&,
                                TItemProgressStage stage) {
        middleStarted += w.CurrentItem() == 1 && stage == TItemProgressStage::ipsItemStart;
    };

    const TArchiveBuildResult result = writer.BuildArchive(archive);
    const TParsedArchive parsed = ParseZipArchive(archive);
    if (c.Failure != nullptr) {
        EXPECT_EQ(result, TArchiveBuildResult::abrPartial);
        // Exactly one failure is expected, with index 1 and class EZipWriter. No answer is given,
        // so the default skip makes the result partial.
        EXPECT_EQ(failures, std::vector<std::string>{std::string("1 EZipWriter: ") + c.Failure});
        EXPECT_EQ(middleStarted, 0) << "refused before its writing began";
        EXPECT_EQ(EntryNames(parsed), (std::vector<std::string>{"a.txt", "c.txt"}));
        ExpectReadersAccept(archive);
        return;
    }
    EXPECT_EQ(result, TArchiveBuildResult::abrDone);
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(parsed.Entries.size(), 3u);
    const TParsedCentralHeader& b = parsed.Entries[1];
    EXPECT_EQ(b.NameLength, c.NameBytes);
    EXPECT_EQ(b.Name.size(), c.NameBytes);
    EXPECT_EQ(b.CommentLength, c.CommentBytes);
    // The name is written twice, in the local and in the central record, and both have to carry it
    // in full.
    EXPECT_EQ(ParseLocalHeader(archive, b.LocalHeaderOffset).Name, b.Name);
    EXPECT_EQ(parsed.Entries[2].Name, "c.txt") << "the records after it are read where they are";
    const auto python = PythonZipTest(archive);
    // The output repeats the name, up to 65535 bytes of it, so the failure message is cut short.
    EXPECT_EQ(python.Status, 0) << python.Output.substr(0, 2000);
}

// 2 + 65533 = 65535 bytes, the largest value a 16-bit length can hold. One more letter makes the
// refused case.
const std::string kLongest = "n/" + std::string(65533, 'x');

// The Cyrillic cases use 32768 letters: 32768 bytes in CP866, well within the field, but 65536 in
// UTF-8, one byte too many. A check that counted characters, or bytes before conversion, would get
// one of the two wrong.
INSTANTIATE_TEST_SUITE_P(
    Build, TextLimits,
    ::testing::Values(
        TTextLimitCase{"name_65535_bytes", kLongest, "", false, 65535, 0, nullptr},
        TTextLimitCase{"name_65536_bytes", kLongest + "y", "", false, 0, 0, "Имя элемента №1 длиннее 65535 байт."},
        // Counted as written: one byte per letter in CP866, two in UTF-8.
        TTextLimitCase{"cyrillic_name_in_cp866", Repeat("я", 32768), "", false, 32768, 0, nullptr},
        TTextLimitCase{"cyrillic_name_in_utf8", Repeat("я", 32768), "", true, 0, 0,
                       "Имя элемента №1 длиннее 65535 байт."},
        TTextLimitCase{"comment_65535_bytes", "b.txt", std::string(65535, 'c'), false, 5, 65535, nullptr},
        TTextLimitCase{"comment_65536_bytes", "b.txt", std::string(65536, 'c'), false, 0, 0,
                       "Комментарий элемента №1 \"b.txt\" длиннее 65535 байт."},
        TTextLimitCase{"cyrillic_comment_in_utf8", "b.txt", Repeat("ф", 32768), true, 0, 0,
                       "Комментарий элемента №1 \"b.txt\" длиннее 65535 байт."}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(WriterBuild, TextTooLongForEveryItemLeavesNoFile)
{
    TZipWriter writer;
    // 70000 bytes exceed the name's length field, and this is the only item. The build therefore
    // fails as a whole, and the older file at that path is removed with it.
    writer.AddSourceFile(MakeFile("a.txt", "alpha"), std::string(70000, 'a'));
    WriteFile(archive, "old archive");
    EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrFailed);
    EXPECT_FALSE(fs::exists(archive));
}

// The archive comment belongs to no item, so it cannot be skipped: the build raises instead. The
// check runs before the target is created, so an existing file keeps its content and a stream
// stays empty.
TEST_F(WriterBuild, ArchiveCommentPastItsLengthFieldRaisesBeforeAnyByteIsWritten)
{
    struct TCase {
        const char* Label;
        std::string Comment;
        bool Utf8Names;
        std::size_t Bytes; // as written; 0: refused
    };
    // The third case would take 65536 bytes in UTF-8 and is accepted all the same, because 32768
    // bytes are written. The last one has 65536 letters and is one byte over even in CP866.
    const TCase cases[] = {
        {"65535_bytes", std::string(65535, 'k'), false, 65535},
        {"65536_bytes", std::string(65536, 'k'), false, 0},
        // Always written in CP866, whatever the names are: one byte per letter.
        {"cyrillic_with_utf8_names", Repeat("ж", 32768), true, 32768},
        {"cyrillic_one_letter_over", Repeat("ж", 65536), true, 0},
    };
    const std::string source = MakeFile("a.txt", "alpha");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TZipWriter writer;
        writer.UseUtf8Names = c.Utf8Names;
        writer.ArchiveComment = c.Comment;
        writer.AddSourceFile(source, "");
        // Put back for each case, since an accepted one replaces the file with an archive.
        WriteFile(archive, "keep me");
        if (c.Bytes == 0) {
            EXPECT_THROW_MSG(writer.BuildArchive(archive), EZipWriter, "Комментарий архива длиннее 65535 байт.");
            EXPECT_EQ(ReadFile(archive), "keep me") << "not even created";
            // The same refusal is tried without a file, as WriteArchive can be called directly and
            // has to check the comment itself.
            TMemoryStream memory;
            EXPECT_THROW_MSG(writer.WriteArchive(memory), EZipWriter, "Комментарий архива длиннее 65535 байт.");
            EXPECT_EQ(memory.Size(), 0);
            EXPECT_FALSE(writer.Building());
            continue;
        }
        ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
        const TParsedArchive parsed = ParseZipArchive(archive);
        EXPECT_EQ(parsed.End.CommentLength, c.Bytes);
        EXPECT_EQ(parsed.End.Offset + 22 + c.Bytes, parsed.FileSize);
        ExpectReadersAccept(archive);
    }
}

// --- Flushing and closing the archive ---------------------------------------------------

// The archive's file descriptor, and what its fsync and close do.
struct TArchiveFdFaults {
    std::string Path;
    // -1 until the archive has been opened, so calls on other descriptors match nothing before
    // that.
    int Fd = -1;
    bool FsyncFails = false;
    bool CloseFails = false;
    // Counts the attempts on the archive's descriptor, including those made to fail.
    int Fsyncs = 0;
};

// Shared by the three replaced calls below, which are plain functions without state of their own.
// The test sets it before the build and resets it afterwards.
TArchiveFdFaults& ArchiveFdFaults()
{
    static TArchiveFdFaults faults;
    return faults;
}

// fsync and close receive just a number, so the path has to be tied to its descriptor here, at the
// moment of opening.
int OpenNotingTheArchive(const char* path, int flags, mode_t mode)
{
    const int fd = RealSysCalls().open(path, flags, mode);
    if (ArchiveFdFaults().Path == path)
        ArchiveFdFaults().Fd = fd;
    return fd;
}

int FsyncOfTheArchive(int fd)
{
    TArchiveFdFaults& faults = ArchiveFdFaults();
    if (fd == faults.Fd) {
        // Counted before the fault is raised, so a failed flush still appears as one call.
        ++faults.Fsyncs;
        if (faults.FsyncFails) {
            errno = EIO;
            return -1;
        }
    }
    return RealSysCalls().fsync(fd);
}

int CloseOfTheArchive(int fd)
{
    // The descriptor is released in any case, as close(2) does even when it reports failure.
    const int result = RealSysCalls().close(fd);
    // The failure is reported after the real close, so the fault leaves no descriptor open.
    if (fd == ArchiveFdFaults().Fd && ArchiveFdFaults().CloseFails) {
        errno = EIO;
        return -1;
    }
    return result;
}

struct TFlushCase {
    const char* Label;
    TArchiveBuildResult Outcome; // what the build comes to: done, cancelled or every item missing
    bool FlushArchive;
    bool FsyncFails;
    bool CloseFails;
    // Takes precedence over Outcome: a build that would have been done ends in an exception
    // instead, and no result is compared.
    bool Raises;    // EOSError (EIO) instead of the outcome
    bool FileRemains;
    int Fsyncs;
};

std::ostream& operator<<(std::ostream& out, const TFlushCase& c)
{
    return out << c.Label;
}

class ArchiveFlush : public WriterBuild, public ::testing::WithParamInterface<TFlushCase> {};

// Each case brings about one of three outcomes and adds faults to fsync and close. An error
// matters where the archive is to be kept; where it is dropped anyway, the result stays aborted or
// failed and the file still has to go.
TEST_P(ArchiveFlush, OnlyAKeptArchiveIsFlushedAndADroppedOneIsDeletedWhateverHappens)
{
    const TFlushCase& c = GetParam();
    const std::string source = MakeFile("a.txt", "alpha");
    TZipWriter writer;
    writer.FlushArchive = c.FlushArchive;
    writer.AddSourceFile(source, "");
    // Removing the source after it was added leaves the only item unreadable, which makes the
    // build fail.
    if (c.Outcome == TArchiveBuildResult::abrFailed)
        fs::remove(source);
    if (c.Outcome == TArchiveBuildResult::abrAborted) {
        // Cancels when the item's data is about to be written, so the archive is already open and
        // there is a file to delete.
        writer.OnItemProgress = [](TZipWriter&, const std::string&, std::uint8_t, std::uint8_t, bool& cancel,
                                   TItemProgressStage stage) { cancel = stage == TItemProgressStage::ipsDataStart; };
    }

    TSysCallsOverride restore;
    // The values follow the order of the fields: path, no descriptor yet, the two faults, and a
    // count of 0.
    ArchiveFdFaults() = {archive, -1, c.FsyncFails, c.CloseFails, 0};
    SysCalls().open = &OpenNotingTheArchive;
    SysCalls().fsync = &FsyncOfTheArchive;
    SysCalls().close = &CloseOfTheArchive;
    if (c.Raises) {
        EXPECT_THROW_MSG(writer.BuildArchive(archive), EOSError, SystemErrorText(EIO));
    } else {
        EXPECT_EQ(writer.BuildArchive(archive), c.Outcome);
    }
    // Read before the reset on the next line, which would set the count back to 0. The reset also
    // switches the faults off for the files opened by the checks below.
    const int fsyncs = ArchiveFdFaults().Fsyncs;
    ArchiveFdFaults() = {};

    EXPECT_EQ(fsyncs, c.Fsyncs);
    EXPECT_EQ(fs::exists(archive), c.FileRemains);
    // After an exception the file is expected to exist, but its content is not relied on.
    if (c.FileRemains && !c.Raises) {
        EXPECT_EQ(UnzipEntry(archive, "a.txt"), "alpha");
    }
}

using R = TArchiveBuildResult;

// Several cases arm a failing fsync and still expect no error. This shows that the call is not
// made at all, as with done_without_flush and aborted. In done_close_fails the count is 1, since
// the flush comes before the close that fails.
INSTANTIATE_TEST_SUITE_P(
    Build, ArchiveFlush,
    ::testing::Values(
        TFlushCase{"done_flushed", R::abrDone, true, false, false, false, true, 1},
        TFlushCase{"done_without_flush", R::abrDone, false, true, false, false, true, 0},
        // A kept archive that may not be on the disk is a failure, left for the caller.
        TFlushCase{"done_flush_fails", R::abrDone, true, true, false, true, true, 1},
        TFlushCase{"done_close_fails", R::abrDone, true, false, true, true, true, 1},
        // A dropped archive is never flushed, and is deleted even when closing it fails.
        TFlushCase{"aborted", R::abrAborted, true, true, false, false, false, 0},
        TFlushCase{"aborted_close_fails", R::abrAborted, true, false, true, false, false, 0},
        TFlushCase{"failed", R::abrFailed, true, true, false, false, false, 0},
        TFlushCase{"failed_close_fails", R::abrFailed, true, true, true, false, false, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace zpack
