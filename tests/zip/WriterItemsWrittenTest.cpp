// Items added once the others are written (OnItemsWritten): a last entry made from what the
// build read, such as a manifest carrying a digest of the bytes packed before it.
#include "hash/Sha256Incremental.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zpack {
namespace {

    using namespace test;
    namespace fs = std::filesystem;

    using WriterItemsWritten = TWriterFolderTest;

    // The digest grows in OnItemData while item 0 is packed and is written out and added inside
    // OnItemsWritten, so the third entry depends on bytes this same build has read.
    TEST_F(WriterItemsWritten, AnEntryMadeFromTheBytesPackedBeforeItComesLast)
    {
    ZPACK_NEEDS_LINUX_TOOLS();
        // Not a multiple of 64 KiB (48 such blocks and 17 bytes over), so the digest also has to
        // cover a short last block.
        const std::string scan = MakeFile("scan.pdf", RandomText(3 * 1024 * 1024 + 17, 5));
        TZipWriter writer;
        // The digest only matches if the blocks reach OnItemData in file order, even with two
        // threads.
        writer.DeflateThreads = 2;
        ASSERT_EQ(writer.AddSourceFile(scan), 0);
        ASSERT_EQ(writer.AddSourceFile(MakeFile("a.xls", "request")), 1);

        TSHA256Incremental digest;
        writer.OnItemData = [&](TZipWriter&, std::int32_t index, const std::uint8_t* data, std::int32_t count) {
            // Without this the bytes of a.xls would be hashed too and the digest would no longer
            // be that of scan.pdf.
            if (index != 0)
                return;
            // A call with no bytes drops what was hashed so far, so the digest holds only the data
            // that follows the last such call.
            if (count == 0)
                digest.Restart();
            else
                digest.Update(data, static_cast<std::size_t>(count));
        };
        int raised = 0;
        writer.OnItemsWritten = [&](TZipWriter& w) {
            ++raised;
            EXPECT_EQ(w.ItemCount(), 2);
            // Written before it is added, so the file has its final content when the writer comes
            // to it.
            WriteFile(dir / "digest.txt", digest.FinishUpperHex());
            EXPECT_EQ(w.AddSourceFile(dir / "digest.txt"), 2);
        };

        EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
        // Adding an item from the handler does not raise the event a second time.
        EXPECT_EQ(raised, 1);
        const TParsedArchive parsed = ParseZipArchive(archive);
        EXPECT_EQ(EntryNames(parsed), (std::vector<std::string> { "scan.pdf", "a.xls", "digest.txt" }));
        EXPECT_EQ(parsed.End.TotalEntries, 3);
        // Sha256Sum is brought to upper case to match the digits FinishUpperHex wrote.
        EXPECT_EQ(UnzipEntry(archive, "digest.txt"), Upper(Sha256Sum(scan)));
        // The late item counts too: 7 bytes of "request" and 64 hex digits.
        EXPECT_EQ(writer.TotalItemsSize(), static_cast<std::int64_t>(fs::file_size(scan) + 7 + 64));
        ExpectReadersAccept(archive);
    }

    TEST_F(WriterItemsWritten, RaisedAfterFailedItemsButNotAfterACancel)
    {
        // A failed item is left out before the event; the entry added then still comes last.
        {
            TZipWriter writer;
            writer.AddSourceFile(MakeFile("a.txt", "alpha"));
            writer.AddSourceFile(MakeFile("b.txt", "bravo"));
            // Removed after it was added, so the failure comes up during the build and not in
            // AddSourceFile.
            fs::remove(dir / "b.txt");
            int raised = 0;
            writer.OnItemsWritten = [&](TZipWriter& w) {
                ++raised;
                w.AddSourceFile(MakeFile("last.txt", "last"));
            };
            // The late entry succeeds, yet the result still reports the failed item.
            EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrPartial);
            EXPECT_EQ(raised, 1);
            EXPECT_EQ(EntryNames(ParseZipArchive(archive)), (std::vector<std::string> { "a.txt", "last.txt" }));
        }
        // A cancel ends the build at once.
        {
            TZipWriter writer;
            writer.AddSourceFile(MakeFile("a.txt", "alpha"));
            writer.OnItemProgress
                = [](TZipWriter&, const std::string&, std::uint8_t, std::uint8_t, bool& cancel,
                      TItemProgressStage stage) { cancel = stage == TItemProgressStage::ipsDataStart; };
            int raised = 0;
            writer.OnItemsWritten = [&](TZipWriter&) { ++raised; };
            EXPECT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrAborted);
            EXPECT_EQ(raised, 0);
            EXPECT_FALSE(fs::exists(archive));
        }
    }

    // An exception from this handler is not turned into an item failure: it leaves BuildArchive
    // with its type and message.
    TEST_F(WriterItemsWritten, WhatTheHandlerRaisesEndsTheBuild)
    {
        TZipWriter writer;
        writer.AddSourceFile(MakeFile("a.txt", "alpha"));
        writer.OnItemsWritten = [](TZipWriter&) { throw EZipWriter("no manifest"); };
        EXPECT_THROW_MSG(writer.BuildArchive(archive), EZipWriter, "no manifest");
        // The building state has to be reset on the way out of a throwing build as well.
        EXPECT_FALSE(writer.Building());
    }

} // namespace
} // namespace zpack
