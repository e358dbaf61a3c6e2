// A scan of more than 4 GiB of random bytes through zpack-cli: the ZIP64 path end to end,
// with an entry whose compressed size passes 4 GiB too, read back by every reader at hand,
// the streaming ones that see the local headers only included. Long (minutes, some 12 GiB
// of disk for a moment): labelled "long", run with ctest -L long.
#include "ReliabilitySupport.h"
#include "support/WorkbookFile.h"
#include "support/ZipSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zpack::test {
namespace {

struct TLongCase {
    TDocRow Doc;
};

const TLongCase kLongCases[] = {
    {{"a scan of 4 GiB + 1 MiB of random bytes, larger than 4 GiB also deflated: ZIP64 records in the local "
      "and central headers, read back by unzip -t, 7z t, bsdtar, Python's zipfile and Java's streaming "
      "ZipInputStream",
      "", TRemains::rmSaved}},
};

const bool kRows = RegisterDocRows(85, "A scan of more than 4 GiB (zpack-cli, labelled long)", kLongCases);

// Bytes no compressor can shrink, the same on every run: SplitMix64 from a fixed seed,
// written in blocks of 1 MiB.
void WriteRandomFile(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
    std::uint64_t state = 0x5A5041434B;
    for (std::uint64_t written = 0; written < size;) {
        for (std::uint64_t& word : block) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            word = z ^ (z >> 31);
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, block.size() * 8));
        ASSERT_EQ(::write(fd, block.data(), count), static_cast<ssize_t>(count)) << path;
        written += count;
    }
    ASSERT_EQ(::close(fd), 0) << path;
}

TEST(LongScan, MoreThanFourGiBOfRandomBytesThroughZpackCli)
{
    constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
    TCliFolders f;
    const std::string scan = f.In + "big.pdf";
    const std::uint64_t size = (std::uint64_t{4} << 30) + (1 << 20);
    WriteRandomFile(scan, size);
    ASSERT_EQ(std::filesystem::file_size(scan), size);
    const std::string digest = Sha256Sum(scan);
    WriteWorkbook(f.In + "a.xls", "request A");
    const std::string dest = f.Out + "big.zip";
    const auto before = Snapshot(f.Out);

    const TRunResult result = f.Run({"-o", dest, scan, f.In + "a.xls"}, 1500);
    std::filesystem::remove(scan); // the disk the readers' runs need less

    ASSERT_EQ(result.Status, 0) << result.Err;
    // unzip -t and Python's zipfile (testzip and a digest of every entry).
    ExpectRemains(kLongCases[0].Doc.Remains, dest, f.Out, before, f.Tmp);

    // The records: both sizes past 4 GiB, in the local header's ZIP64 field as in the
    // central header's, and the request after it at an offset past 4 GiB.
    const TParsedArchive parsed = ParseZipArchive(dest);
    ASSERT_EQ(EntryNames(parsed), (std::vector<std::string>{"big.pdf", "a.xls", "FileList.xml"}));
    const TParsedCentralHeader& big = parsed.Entries[0];
    EXPECT_EQ(big.VersionNeeded, 45);
    const TParsedZip64Extra central = ParseZip64Extra(big);
    ASSERT_TRUE(central.UncompressedSize && central.CompressedSize);
    EXPECT_EQ(*central.UncompressedSize, size);
    EXPECT_GT(*central.CompressedSize, size) << "random bytes grow a little when deflated";
    const TParsedLocalHeader local = ParseLocalHeader(dest, 0);
    EXPECT_EQ(local.VersionNeeded, 45);
    EXPECT_EQ(local.UncompressedSize, kMax32);
    EXPECT_EQ(local.CompressedSize, kMax32);
    ASSERT_EQ(local.Extra.size(), 20u);
    EXPECT_EQ(Le16(local.Extra, 0), 0x0001);
    EXPECT_EQ(Le16(local.Extra, 2), 16);
    EXPECT_EQ(Le64(local.Extra, 4), size);
    EXPECT_EQ(Le64(local.Extra, 12), *central.CompressedSize);
    EXPECT_EQ(ParseZip64Extra(parsed.Entries[1]).LocalHeaderOffset, local.DataOffset + *central.CompressedSize);
    EXPECT_EQ(ParseLocalHeader(dest, local.DataOffset + *central.CompressedSize).ExtraLength, 0)
        << "a small entry keeps its local header as it always was";

    const TToolResult sevenZip = SevenZipTest(dest);
    EXPECT_EQ(sevenZip.Status, 0) << sevenZip.Output;
    EXPECT_NE(sevenZip.Output.find("Everything is Ok"), std::string::npos) << sevenZip.Output;
    EXPECT_EQ(sevenZip.Output.find("ERROR"), std::string::npos) << sevenZip.Output;
    EXPECT_EQ(sevenZip.Output.find("WARNING"), std::string::npos) << sevenZip.Output;

    std::string listing;
    EXPECT_EQ(RunCommand("bsdtar -tvf " + ShellQuote(dest), &listing), 0) << listing;
    EXPECT_NE(listing.find(" 4296015872 "), std::string::npos) << listing;
    std::string extracted;
    EXPECT_EQ(RunCommand("bsdtar -xOf " + ShellQuote(dest) + " big.pdf | sha256sum", &extracted, false), 0);
    EXPECT_EQ(extracted.substr(0, 64), digest) << "bsdtar";

    const TToolResult java = JavaStreamRead(dest);
    EXPECT_EQ(java.Status, 0) << java.Output;
    const std::vector<TStreamedEntry> streamed = ParseStreamListing(java.Output);
    ASSERT_EQ(streamed.size(), 3u) << java.Output;
    EXPECT_EQ(streamed[0].Name, "big.pdf");
    EXPECT_EQ(streamed[0].Size, size);
    EXPECT_EQ(streamed[0].CompressedSize, *central.CompressedSize);
    EXPECT_EQ(streamed[0].Sha256, digest) << "Java's ZipInputStream";
    EXPECT_EQ(streamed[1].Name, "a.xls");
    EXPECT_EQ(streamed[2].Name, "FileList.xml");

    // The manifest names the digest of the scan as it was.
    std::string manifest;
    EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(dest) + " FileList.xml", &manifest, false), 0);
    EXPECT_NE(manifest.find("SHA256Hash=\"" + Upper(digest) + "\""), std::string::npos) << manifest;
}

} // namespace
} // namespace zpack::test
