// ZIP64 for real: an entry of more than 4 GiB, local headers beyond 4 GiB and 65,536
// entries. Long (minutes, several GiB of disk traffic): CTest label "long".
//
// The big sources are sparse files of zeros, so they cost no disk space; the archives go
// to the system's temporary folder and are removed with it. The entry of random bytes past
// 4 GiB, deflated past 4 GiB too, is tried end to end through zpack-cli in
// tests/reliability/LongScanTest.cpp.
#include "platform/FileStream.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

namespace zpack {
namespace {

using namespace test;

constexpr std::uint64_t k4G = 0x100000000ULL;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;
constexpr std::uint64_t k1M = 1ULL << 20;

// A file of the given size that holds only zeros and occupies no blocks.
void MakeSparseFile(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    const int result = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    ASSERT_EQ(result, 0) << path;
}

// Our own reader takes the archive too: each entry reads back whole (the reader checks its
// CRC-32 and sizes against both headers) at the 64-bit size the test expects.
void ExpectOurReaderReads(const std::string& archive, const std::vector<std::uint64_t>& sizes)
{
    TFileStream stream(archive, TFileStream::TMode::fmOpenRead);
    TZipReader reader(stream);
    ASSERT_EQ(reader.Entries().size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::uint64_t read = 0;
        EXPECT_NO_THROW(reader.ReadEntry(i, [&read](const std::uint8_t*, std::size_t count) { read += count; }))
            << reader.Entries()[i].Name;
        EXPECT_EQ(reader.Entries()[i].UncompressedSize, sizes[i]);
        EXPECT_EQ(read, sizes[i]) << reader.Entries()[i].Name;
    }
}

void ExpectLocalZip64Field(const TParsedLocalHeader& local, std::uint64_t uncompressed, std::uint64_t compressed)
{
    ASSERT_EQ(local.ExtraLength, 20);
    EXPECT_EQ(Le16(local.Extra, 0), 0x0001);
    EXPECT_EQ(Le16(local.Extra, 2), 16);
    EXPECT_EQ(Le64(local.Extra, 4), uncompressed);
    EXPECT_EQ(Le64(local.Extra, 12), compressed);
}

// Java's ZipInputStream knows only what the local headers say: the entry must read back
// with the sizes they give. (libarchive's streaming reader, and every reader on the same
// layout with small sizes, are asked by the fast test of the records.)
void ExpectStreamingReaderAccepts(const std::string& archive, const std::string& name, std::uint64_t size,
                                  std::uint64_t compressed)
{
    const TToolResult java = JavaStreamRead(archive);
    EXPECT_EQ(java.Status, 0) << java.Output;
    const std::vector<TStreamedEntry> streamed = ParseStreamListing(java.Output);
    ASSERT_EQ(streamed.size(), 1u) << java.Output;
    EXPECT_EQ(streamed[0].Name, name);
    EXPECT_EQ(streamed[0].Size, size);
    EXPECT_EQ(streamed[0].CompressedSize, compressed);
}

TEST(Zip64Long, DeflatedEntryOver4GiB)
{
    TTestDir dir;
    const std::uint64_t size = k4G + k1M;
    MakeSparseFile(dir / "zeros.bin", size);
    TZipWriter writer;
    ASSERT_EQ(writer.AddSourceFile(dir / "zeros.bin", ""), 0);
    const std::string archive = dir / "big.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    EXPECT_EQ(writer.MaxVersionNeeded(), 45);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedCentralHeader& e = parsed.Entries[0];
    EXPECT_EQ(e.VersionNeeded, 45);
    EXPECT_EQ(e.Method, 8);
    EXPECT_EQ(e.UncompressedSize, kMax32);
    EXPECT_LT(e.CompressedSize, kMax32) << "zeros deflate to a few MiB";
    EXPECT_EQ(e.LocalHeaderOffset, 0u);
    const TParsedExtraBlock* block = e.FindExtra(0x0001);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Data.size(), 8u) << "only the uncompressed size overflows";
    const TParsedZip64Extra zip64 = ParseZip64Extra(e);
    EXPECT_EQ(zip64.UncompressedSize, size);
    EXPECT_FALSE(zip64.CompressedSize.has_value());
    EXPECT_FALSE(zip64.LocalHeaderOffset.has_value());
    EXPECT_EQ(e.Crc32, 0xC6A48B28u) << "CRC-32 of 4 GiB + 1 MiB of zeros (Python's zlib.crc32)";

    // The local header gives both sizes in its ZIP64 field, the compressed one too although
    // it fits: a streaming reader knows the sizes from the local header alone.
    const TParsedLocalHeader l = ParseLocalHeader(archive, 0);
    EXPECT_EQ(l.VersionNeeded, 45);
    EXPECT_EQ(l.UncompressedSize, kMax32);
    EXPECT_EQ(l.CompressedSize, kMax32);
    EXPECT_EQ(l.Crc32, e.Crc32);
    ExpectLocalZip64Field(l, size, e.CompressedSize);

    EXPECT_FALSE(parsed.Locator.has_value()) << "directory offset, size and count all fit";
    EXPECT_FALSE(parsed.Zip64End.has_value());
    EXPECT_EQ(parsed.End.TotalEntries, 1);

    ExpectReadersAccept(archive);
    ExpectStreamingReaderAccepts(archive, "zeros.bin", size, e.CompressedSize);
    ExpectOurReaderReads(archive, {size});
}

// Within the margin below 4 GiB the local header's ZIP64 field is reserved before the
// data is written, in case deflate makes the data grow past 4 GiB; zeros shrink, so the
// sizes end up well below. The central header then gives the sizes in its own fields (a
// ZIP64 block may hold only values whose field says 0xFFFFFFFF), the local header gives
// them in its ZIP64 field: the same values, which every reader takes.
TEST(Zip64Long, DeflatedEntryJustBelow4GiB)
{
    TTestDir dir;
    const std::uint64_t size = k4G - k1M;
    MakeSparseFile(dir / "zeros.bin", size);
    TZipWriter writer;
    ASSERT_EQ(writer.AddSourceFile(dir / "zeros.bin", ""), 0);
    const std::string archive = dir / "below.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    EXPECT_EQ(writer.MaxVersionNeeded(), 45);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    const TParsedCentralHeader& e = parsed.Entries[0];
    EXPECT_EQ(e.VersionNeeded, 45) << "as in the local header";
    EXPECT_EQ(e.UncompressedSize, size);
    EXPECT_LT(e.CompressedSize, 8 * k1M);
    EXPECT_EQ(e.FindExtra(0x0001), nullptr);

    const TParsedLocalHeader l = ParseLocalHeader(archive, 0);
    EXPECT_EQ(l.VersionNeeded, 45);
    EXPECT_EQ(l.UncompressedSize, kMax32);
    EXPECT_EQ(l.CompressedSize, kMax32);
    ExpectLocalZip64Field(l, size, e.CompressedSize);
    EXPECT_FALSE(parsed.Zip64End.has_value());

    // The readers that compare the local header with the central one.
    const TToolResult unzip = UnzipTest(archive);
    EXPECT_EQ(unzip.Status, 0) << unzip.Output;
    const TToolResult sevenZip = SevenZipTest(archive);
    EXPECT_EQ(sevenZip.Status, 0) << sevenZip.Output;
    EXPECT_EQ(sevenZip.Output.find("WARNING"), std::string::npos) << sevenZip.Output;
    EXPECT_EQ(sevenZip.Output.find("ERROR"), std::string::npos) << sevenZip.Output;
    ExpectStreamingReaderAccepts(archive, "zeros.bin", size, e.CompressedSize);
    ExpectOurReaderReads(archive, {size});
}

TEST(Zip64Long, LocalHeaderBeyond4GiB)
{
    TTestDir dir;
    // Two stored halves put the third entry's local header past 4 GiB while every entry's
    // own sizes still fit in 32 bits.
    const std::uint64_t half = (k4G / 2) + k1M;
    MakeSparseFile(dir / "half1.bin", half);
    MakeSparseFile(dir / "half2.bin", half);
    WriteFile(dir / "tail.txt", "the end of a long archive");
    TZipWriter writer(false, TZipCompressionLevel::zclStore, "");
    ASSERT_EQ(writer.AddSourceFile(dir / "half1.bin", ""), 0);
    ASSERT_EQ(writer.AddSourceFile(dir / "half2.bin", ""), 1);
    writer.CompressionLevel = TZipCompressionLevel::zclNormal;
    ASSERT_EQ(writer.AddSourceFile(dir / "tail.txt", ""), 2);
    const std::string archive = dir / "far.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);
    EXPECT_EQ(writer.MaxVersionNeeded(), 45);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), 3u);
    const std::uint64_t tailOffset = 2 * (30 + 9 + half);
    for (std::size_t i = 0; i < 2; ++i) {
        const TParsedCentralHeader& e = parsed.Entries[i];
        EXPECT_EQ(e.VersionNeeded, 20) << e.Name;
        EXPECT_EQ(e.CompressedSize, half) << e.Name;
        EXPECT_EQ(e.UncompressedSize, half) << e.Name;
        EXPECT_EQ(e.FindExtra(0x0001), nullptr) << e.Name;
    }
    const TParsedCentralHeader& tail = parsed.Entries[2];
    EXPECT_EQ(tail.VersionNeeded, 45);
    EXPECT_EQ(tail.LocalHeaderOffset, kMax32);
    const TParsedExtraBlock* block = tail.FindExtra(0x0001);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Data.size(), 8u);
    EXPECT_EQ(ParseZip64Extra(tail).LocalHeaderOffset, tailOffset);

    const TParsedLocalHeader l = ParseLocalHeader(archive, tailOffset);
    EXPECT_EQ(l.Signature, 0x04034B50u);
    EXPECT_EQ(l.VersionNeeded, 45);
    EXPECT_EQ(l.ExtraLength, 0);
    EXPECT_EQ(l.Name, "tail.txt");

    // The directory starts beyond 4 GiB: ZIP64 end record and locator, capped end record.
    ASSERT_TRUE(parsed.Zip64End.has_value());
    ASSERT_TRUE(parsed.Locator.has_value());
    const std::uint64_t cdOffset = l.DataOffset + tail.CompressedSize;
    const TParsedZip64End& z = *parsed.Zip64End;
    EXPECT_EQ(z.RecordSize, 44u);
    EXPECT_EQ(z.VersionMadeBy, 63);
    EXPECT_EQ(z.VersionNeeded, 45);
    EXPECT_EQ(z.ThisDisk, 0u);
    EXPECT_EQ(z.CentralDirDisk, 0u);
    EXPECT_EQ(z.EntriesOnDisk, 3u);
    EXPECT_EQ(z.TotalEntries, 3u);
    EXPECT_EQ(z.CentralDirOffset, cdOffset);
    EXPECT_EQ(z.Offset, cdOffset + z.CentralDirSize) << "directly after the directory";
    EXPECT_EQ(parsed.Locator->Zip64EndOffset, z.Offset);
    EXPECT_EQ(parsed.Locator->Offset, z.Offset + 56);
    EXPECT_EQ(parsed.Locator->TotalDisks, 1u);
    EXPECT_EQ(parsed.End.Offset, z.Offset + 56 + 20);
    EXPECT_EQ(parsed.End.CentralDirOffset, kMax32);
    EXPECT_EQ(parsed.End.CentralDirSize, z.CentralDirSize);
    EXPECT_EQ(parsed.End.TotalEntries, 3);

    std::string text;
    ASSERT_EQ(RunCommand("unzip -p " + ShellQuote(archive) + " tail.txt", &text, false), 0);
    EXPECT_EQ(text, "the end of a long archive");
    ExpectReadersAccept(archive);
    ExpectOurReaderReads(archive, {half, half, 25});
}

struct TCountCase {
    std::uint32_t Entries;
    bool Zip64;
};

std::ostream& operator<<(std::ostream& out, const TCountCase& c)
{
    return out << c.Entries << " entries";
}

class Zip64Count : public ::testing::TestWithParam<TCountCase> {};

TEST_P(Zip64Count, EntryCountAbove16BitsBringsTheZip64EndRecords)
{
    const TCountCase& c = GetParam();
    TTestDir dir;
    WriteFile(dir / "t.txt", "tiny");
    TZipWriter writer;
    char name[32];
    for (std::uint32_t i = 0; i < c.Entries; ++i) {
        std::snprintf(name, sizeof name, "d%02u/%05u.txt", i / 1000, i);
        ASSERT_EQ(writer.AddSourceFile(dir / "t.txt", name), static_cast<std::int32_t>(i));
    }
    const std::string archive = dir / "many.zip";
    ASSERT_EQ(writer.BuildArchive(archive), TArchiveBuildResult::abrDone);

    const TParsedArchive parsed = ParseZipArchive(archive);
    ASSERT_EQ(parsed.Entries.size(), c.Entries);
    EXPECT_EQ(parsed.Entries.back().Name, name);
    EXPECT_EQ(parsed.End.EntriesOnDisk, 0xFFFF);
    EXPECT_EQ(parsed.End.TotalEntries, 0xFFFF);
    EXPECT_EQ(parsed.Zip64End.has_value(), c.Zip64);
    EXPECT_EQ(parsed.Locator.has_value(), c.Zip64);
    if (c.Zip64) {
        EXPECT_EQ(parsed.Zip64End->EntriesOnDisk, c.Entries);
        EXPECT_EQ(parsed.Zip64End->TotalEntries, c.Entries);
        EXPECT_EQ(parsed.Zip64End->VersionNeeded, 20) << "no entry needed ZIP64";
        EXPECT_EQ(parsed.Zip64End->CentralDirOffset, parsed.End.CentralDirOffset) << "the offset fits 32 bits";
        EXPECT_EQ(parsed.Zip64End->CentralDirSize, parsed.End.CentralDirSize);
    }
    for (const TParsedCentralHeader& e : parsed.Entries) {
        if (e.VersionNeeded != 20 || e.FindExtra(0x0001) != nullptr) {
            ADD_FAILURE() << e.Name << " has ZIP64 fields of its own";
            break;
        }
    }
    ExpectReadersAccept(archive);
}

INSTANTIATE_TEST_SUITE_P(Zip64Long, Zip64Count, ::testing::Values(TCountCase{65535, false}, TCountCase{65536, true}),
                         [](const auto& info) { return std::to_string(info.param.Entries); });

} // namespace
} // namespace zpack
