// The record encoders with synthetic values: the 32/16-bit thresholds of ZIP64, the
// NTFS block, DOS times, flags and names.
#include "platform/FileTime.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipRecords.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <ostream>

namespace zpack {
namespace {

using test::Le16;
using test::Le32;
using test::Le64;

// Builds from the iterator range, not from a C string, so zero bytes inside a record survive. The
// fixed offsets read by Le16, Le32 and Le64 depend on that.
template <std::size_t N> std::string AsString(const std::array<std::uint8_t, N>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Overload for encoders that return a vector. An empty vector becomes an empty string, which the
// tests below take as "no block written".
std::string AsString(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// --- ZIP64 of one entry -------------------------------------------------------------

struct TZip64Case {
    // Serves as the generated test's name as well as the printed value, so it must be unique in
    // its suite and hold only letters, digits and underscores.
    const char* Label;
    std::uint64_t Uncompressed;
    std::uint64_t Compressed;
    std::uint64_t Offset;
    bool LocalZip64; // the local header carries the ZIP64 field
    // 45 as soon as the local field is there or one value passes 32 bits, 20 otherwise.
    std::uint16_t VersionNeeded;
    // The central ZIP64 block's values in order (empty: no block).
    std::vector<std::uint64_t> BlockValues;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type. A
// failure then shows the label instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TZip64Case& c)
{
    return out << c.Label;
}

// The smallest value that no longer fits in 32 bits.
constexpr std::uint64_t k4G = 0x100000000ULL; // 4,294,967,296
// The largest value that fits, and also what a capped field holds. A real value of exactly kMax
// counts as fitting: "all_at_limit" expects version 20 and no block.
constexpr std::uint64_t kMax = 0xFFFFFFFFULL; // 4,294,967,295

class Zip64Threshold : public ::testing::TestWithParam<TZip64Case> {};

// One record goes through the version rule, the local header, the local ZIP64 field and the
// central ZIP64 block, so the four have to agree on the same sizes and flag.
TEST_P(Zip64Threshold, VersionBlocksAndCappedFields)
{
    const TZip64Case& c = GetParam();
    TCentralDirectoryFileHeaderEx record;
    record.Header.GeneralPurposeBitFlag = 0;
    record.Header.CompressionMethod = 8;
    record.Header.Crc32 = 0x12345678;
    record.Header.FileNameLength = 5;
    // The full sizes go into the 64-bit members beside Header, and the 32-bit ones inside Header
    // are not set here. The local header's size fields must therefore come from these.
    record.UncompressedSize = c.Uncompressed;
    record.CompressedSize = c.Compressed;
    record.RelativeOffsetOfLocalHeader = c.Offset;
    record.LocalZip64 = c.LocalZip64;

    EXPECT_EQ(VersionNeeded(record), c.VersionNeeded);

    const std::string local = AsString(EncodeLocalFileHeader(record));
    // An ASSERT, because the reads below index into the string. The 30 bytes are the fixed part
    // only: the name length says 5, but the caller appends the name itself.
    ASSERT_EQ(local.size(), 30u);
    EXPECT_EQ(Le32(local, 0), 0x04034B50u);
    EXPECT_EQ(Le16(local, 4), c.VersionNeeded) << "the same version as the central header";
    EXPECT_EQ(Le32(local, 14), 0x12345678u);
    EXPECT_EQ(Le16(local, 26), 5);
    // The flag alone decides this branch, not the sizes: "local_field_sizes_small" has sizes 100
    // and 50 and still gets both fields capped and the extra field announced.
    if (c.LocalZip64) {
        // Both sizes in the field, and both 32-bit fields pointing there.
        EXPECT_EQ(Le32(local, 18), kMax);
        EXPECT_EQ(Le32(local, 22), kMax);
        // Counts the whole field: 4 bytes of tag and length plus two 8-byte values. The field's
        // own length, checked below, leaves out those 4 bytes and is 16.
        EXPECT_EQ(Le16(local, 28), 20);
        const std::string extra = AsString(EncodeZip64LocalExtra(record));
        ASSERT_EQ(extra.size(), 20u);
        EXPECT_EQ(Le16(extra, 0), 0x0001);
        EXPECT_EQ(Le16(extra, 2), 16);
        // Uncompressed comes first here, the reverse of the header's 32-bit fields, where
        // compressed is at 18 and uncompressed at 22.
        EXPECT_EQ(Le64(extra, 4), c.Uncompressed);
        EXPECT_EQ(Le64(extra, 12), c.Compressed);
    } else {
        // Each size is capped on its own. In "compressed_over" the field at 18 holds kMax while
        // the one at 22 keeps 10.
        EXPECT_EQ(Le32(local, 18), c.Compressed > kMax ? kMax : c.Compressed);
        EXPECT_EQ(Le32(local, 22), c.Uncompressed > kMax ? kMax : c.Uncompressed);
        EXPECT_EQ(Le16(local, 28), 0) << "no extra field for an entry that cannot pass 4 GiB";
    }

    // The central block depends on the values alone, not on LocalZip64. In
    // "local_field_compressed_grew_over" the uncompressed size is kMax and stays out, so the block
    // holds just k4G + 10.
    const std::string block = AsString(EncodeZip64ExtraBlock(record));
    if (c.BlockValues.empty()) {
        EXPECT_TRUE(block.empty());
        return;
    }
    // Four bytes of tag and length, then 8 per value: three values make 28 bytes, with 24 in the
    // length field.
    ASSERT_EQ(block.size(), 4 + 8 * c.BlockValues.size());
    EXPECT_EQ(Le16(block, 0), 0x0001);
    EXPECT_EQ(Le16(block, 2), 8 * c.BlockValues.size());
    // The values carry no tags, so their order is the format: uncompressed, compressed, offset,
    // with those that fit left out. "uncompressed_and_offset" puts the offset straight after the
    // uncompressed size, at byte 12.
    for (std::size_t i = 0; i < c.BlockValues.size(); ++i)
        EXPECT_EQ(Le64(block, 4 + 8 * i), c.BlockValues[i]) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Records, Zip64Threshold,
    ::testing::Values(
        TZip64Case{"all_small", 100, 50, 0, false, 20, {}},
        TZip64Case{"all_at_limit", kMax, kMax, kMax, false, 20, {}},
        TZip64Case{"uncompressed_over", k4G, 4000000, 0, false, 45, {k4G}},
        TZip64Case{"compressed_over", 10, k4G + 7, 0, false, 45, {k4G + 7}},
        TZip64Case{"both_sizes_over", k4G + 1, k4G + 2, 0, false, 45, {k4G + 1, k4G + 2}},
        TZip64Case{"offset_over", 10, 10, k4G, false, 45, {k4G}},
        TZip64Case{"offset_at_limit", 10, 10, kMax, false, 20, {}},
        TZip64Case{"all_over", k4G + 3, k4G + 4, k4G + 5, false, 45, {k4G + 3, k4G + 4, k4G + 5}},
        TZip64Case{"uncompressed_and_offset", k4G * 2, 1000, k4G * 3, false, 45, {k4G * 2, k4G * 3}},
        // An entry whose sizes could have passed 4 GiB but did not: the central header gives
        // them in its own fields, and no value needs its ZIP64 block.
        TZip64Case{"local_field_sizes_below", kMax, kMax - 7, 0, true, 45, {}},
        TZip64Case{"local_field_sizes_small", 100, 50, 0, true, 45, {}},
        TZip64Case{"local_field_uncompressed_over", k4G + 1, 5000, 0, true, 45, {k4G + 1}},
        TZip64Case{"local_field_compressed_grew_over", kMax, k4G + 10, 0, true, 45, {k4G + 10}},
        TZip64Case{"local_field_and_offset_over", k4G * 2, k4G * 2 + 1, k4G * 5, true, 45,
                   {k4G * 2, k4G * 2 + 1, k4G * 5}}),
    [](const auto& info) { return std::string(info.param.Label); });

struct TMayPassCase {
    const char* Label;
    std::uint64_t Uncompressed;
    std::uint16_t Method;
    // The expected answer from source size and method alone, which are known before anything is
    // compressed. The local header precedes the data, so the choice of its ZIP64 field can't wait
    // for the packed size.
    bool MayPass;
};

std::ostream& operator<<(std::ostream& out, const TMayPassCase& c)
{
    return out << c.Label;
}

class LocalZip64Threshold : public ::testing::TestWithParam<TMayPassCase> {};

// Deflate can make incompressible data slightly longer than its source, so a source a little under
// 4 GiB may still give a packed size over it. Hence the margin for method 8 and none for method 0.
TEST_P(LocalZip64Threshold, DeflatedEntriesWithinTheMarginOfFourGiBAndStoredOnesAbove)
{
    const TMayPassCase& c = GetParam();
    EXPECT_EQ(SizesMayPass32Bits(c.Uncompressed, c.Method), c.MayPass);
}

// The margin, 67,108,864 bytes. Deflated entries switch at k4G - k64M = 4,227,858,432, and the
// cases sit on that value and one below it.
constexpr std::uint64_t k64M = 64ULL << 20;

INSTANTIATE_TEST_SUITE_P(
    Records, LocalZip64Threshold,
    ::testing::Values(TMayPassCase{"deflated_small", 1 << 20, 8, false},
                      TMayPassCase{"deflated_below_the_margin", k4G - k64M - 1, 8, false},
                      TMayPassCase{"deflated_at_the_margin", k4G - k64M, 8, true},
                      TMayPassCase{"deflated_at_limit", kMax, 8, true},
                      TMayPassCase{"deflated_over", k4G, 8, true},
                      // Stored data is as long as its source: only a source past 32 bits passes.
                      TMayPassCase{"stored_at_the_margin", k4G - k64M, 0, false},
                      TMayPassCase{"stored_at_limit", kMax, 0, false},
                      TMayPassCase{"stored_over", k4G, 0, true}),
    [](const auto& info) { return std::string(info.param.Label); });

// The disk number has a 16-bit limit of its own, since its field in the central header is two
// bytes wide: 0xFFFF still fits and 0x10000 does not.
TEST(Records, Zip64PredicateCountsTheDiskNumberAbove16Bits)
{
    EXPECT_FALSE(EntryNeedsZip64({0, 0, 0, 0xFFFF}));
    EXPECT_TRUE(EntryNeedsZip64({0, 0, 0, 0x10000}));

    TCentralDirectoryFileHeaderEx record;
    // Nothing else is set, so the block holds the disk number alone. That value takes 4 bytes, not
    // 8, which gives a length field of 4 and a block of 8 bytes.
    record.DiskNumberStart = 0x10000;
    const std::string block = AsString(EncodeZip64ExtraBlock(record));
    ASSERT_EQ(block.size(), 8u);
    EXPECT_EQ(Le16(block, 2), 4);
    EXPECT_EQ(Le32(block, 4), 0x10000u);
}

// An archive laid out as the writer lays out an entry that could have passed 4 GiB and did
// not (local ZIP64 field with both sizes, central header with its own 32-bit fields), with
// a small entry after it, put together from the encoders: every reader, the streaming one
// that reads local headers only included, must take it.
std::string RawDeflate(const std::string& data)
{
    // Zeroed because deflateInit2 reads the allocator pointers, and null ones select zlib's
    // default allocators.
    z_stream z{};
    // Negative window bits give a raw deflate stream without the zlib header and checksum, the
    // form that ZIP entries hold.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked after the init, so that the bound fits these settings. With that much room a single
    // Z_FINISH call completes the stream, and no output loop is needed.
    std::string out(deflateBound(&z, data.size()), '\0');
    // zlib only reads the input, but next_in is a pointer to non-const unless ZLIB_CONST is
    // defined.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the worst-case bound to the bytes produced; the caller takes the length
    // of this string as the compressed size.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Records, EntryWithLocalZip64FieldAndSmallSizesIsReadByEveryReader)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    struct TEntry {
        std::string Name;
        std::string Data;
        bool LocalZip64;
    };
    // The long run of one letter packs well, so the two sizes of the first entry differ widely and
    // a swap would show. The second entry has no local field, so a reader must leave the first at
    // the right byte to find it.
    const TEntry entries[] = {{"scan.pdf", test::RandomText(3000, 5) + std::string(50000, 'z'), true},
                              {"a.xls", "request A", false}};
    std::string local;
    std::string central;
    for (const TEntry& entry : entries) {
        const std::string packed = RawDeflate(entry.Data);
        TCentralDirectoryFileHeaderEx record;
        record.UncompressedSize = entry.Data.size();
        record.CompressedSize = packed.size();
        // Taken before this entry is appended, so it is the offset of its own local header: 0 for
        // the first, and 30 + 8 + 20 + the packed size for the second.
        record.RelativeOffsetOfLocalHeader = local.size();
        record.LocalZip64 = entry.LocalZip64;
        // A reference into the record: what is set through h is also seen by the encoders that are
        // given the whole record.
        TCentralDirectoryFileHeader& h = record.Header;
        h.CentralFileHeaderSignature = 0x02014B50;
        h.VersionMadeBy = 63;
        // Must follow the sizes, the offset and LocalZip64, from which the version is worked out.
        h.VersionNeededToExtract = VersionNeeded(record);
        h.CompressionMethod = 8;
        h.LastModFileTime = 0x6000;
        h.LastModFileDate = 0x5A21;
        // Taken over the original data, not the packed bytes.
        h.Crc32 = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.Data.data()), static_cast<uInt>(entry.Data.size())));
        // The central header encoder gets only h and can't see the 64-bit members, so the 32-bit
        // sizes and offset are filled in by hand. The casts lose nothing at these lengths.
        h.CompressedSize = static_cast<std::uint32_t>(packed.size());
        h.UncompressedSize = static_cast<std::uint32_t>(entry.Data.size());
        h.FileNameLength = static_cast<std::uint16_t>(entry.Name.size());
        h.ExternalFileAttributes = 0x20;
        h.RelativeOffsetOfLocalHeader = static_cast<std::uint32_t>(local.size());
        // Has to be empty for the layout below to hold: no block is appended to the central header
        // and no extra length is set for it.
        const std::string block = AsString(EncodeZip64ExtraBlock(record));
        EXPECT_TRUE(block.empty()) << entry.Name;
        EXPECT_EQ(h.VersionNeededToExtract, entry.LocalZip64 ? 45 : 20);

        // The order is fixed by the format: header, name, extra field, data. A streaming reader
        // finds the data by adding up the two lengths in the header.
        local += AsString(EncodeLocalFileHeader(record)) + entry.Name;
        if (entry.LocalZip64)
            local += AsString(EncodeZip64LocalExtra(record));
        local += packed;
        // Collected apart, because the central headers follow the data of the last entry.
        central += AsString(EncodeCentralFileHeader(h)) + entry.Name;
    }
    test::TTestDir dir;
    const std::string archive = dir / "below.zip";
    // The central directory starts where the local part ends, so local.size() is its offset. The
    // count 2 must match the entries above.
    test::WriteFile(archive, local + central + AsString(EncodeEndOfCentralDir(2, central.size(), local.size(), 0)));

    test::ExpectReadersAccept(archive);
    const test::TToolResult java = test::JavaStreamRead(archive);
    EXPECT_EQ(java.Status, 0) << java.Output;
    const auto streamed = test::ParseStreamListing(java.Output);
    // Stops here on a wrong count, since the loop indexes both entries.
    ASSERT_EQ(streamed.size(), 2u) << java.Output;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(streamed[i].Name, entries[i].Name);
        EXPECT_EQ(streamed[i].Size, entries[i].Data.size());
        // The same file is overwritten in each round, so its checksum has to be taken before the
        // next one.
        test::WriteFile(dir / "data", entries[i].Data);
        EXPECT_EQ(streamed[i].Sha256, test::Sha256Sum(dir / "data"));
    }
    // libarchive's streaming reader too, which also takes the sizes from local headers.
    std::string streamedByBsdtar;
    // The pipe matters: bsdtar can't seek in it to reach the central directory at the end.
    EXPECT_EQ(test::RunCommand("cat " + test::ShellQuote(archive) + " | bsdtar -xOf - scan.pdf", &streamedByBsdtar, false),
              0);
    EXPECT_EQ(streamedByBsdtar, entries[0].Data);
}

// --- End records ---------------------------------------------------------------------

struct TEndCase {
    const char* Label;
    std::uint64_t Entries;
    std::uint64_t CentralDirSize;
    std::uint64_t CentralDirOffset;
    // Set when at least one of the three values is over its limit: 16 bits for the entries, 32 for
    // the size and the offset.
    bool Zip64;
};

std::ostream& operator<<(std::ostream& out, const TEndCase& c)
{
    return out << c.Label;
}

class EndRecords : public ::testing::TestWithParam<TEndCase> {};

TEST_P(EndRecords, Zip64ExactlyAboveTheLimitsAndCappedFields)
{
    const TEndCase& c = GetParam();
    // The arguments run offset, size, entries here and entries, size, offset in the encoder below.
    // All are plain integers, so the compiler won't notice a swap.
    EXPECT_EQ(ArchiveNeedsZip64End(c.CentralDirOffset, c.CentralDirSize, c.Entries), c.Zip64);

    const std::string end = AsString(EncodeEndOfCentralDir(c.Entries, c.CentralDirSize, c.CentralDirOffset, 0));
    // The 22 bytes are a record without an archive comment, whose length is the zero at offset 20.
    ASSERT_EQ(end.size(), 22u);
    EXPECT_EQ(Le32(end, 0), 0x06054B50u);
    EXPECT_EQ(Le16(end, 4), 0);
    EXPECT_EQ(Le16(end, 6), 0);
    // The count is written twice, for this disk and in total. Capping differs from a plain cast:
    // 65536 gives 0xFFFF, where a cast would give 0.
    const std::uint16_t capped = c.Entries > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(c.Entries);
    EXPECT_EQ(Le16(end, 8), capped);
    EXPECT_EQ(Le16(end, 10), capped);
    EXPECT_EQ(Le32(end, 12), c.CentralDirSize > kMax ? kMax : c.CentralDirSize);
    EXPECT_EQ(Le32(end, 16), c.CentralDirOffset > kMax ? kMax : c.CentralDirOffset);
    EXPECT_EQ(Le16(end, 20), 0);
}

// 65535 and 65536 entries both put 0xFFFF in the count fields, but only the second calls for the
// ZIP64 records. Each other pair likewise straddles one limit while the remaining values stay
// small.
INSTANTIATE_TEST_SUITE_P(Records, EndRecords,
                         ::testing::Values(TEndCase{"entries_65535", 65535, 1000, 5000, false},
                                           TEndCase{"entries_65536", 65536, 1000, 5000, true},
                                           TEndCase{"offset_at_limit", 3, 1000, kMax, false},
                                           TEndCase{"offset_over", 3, 1000, k4G, true},
                                           TEndCase{"size_at_limit", 3, kMax, 10, false},
                                           TEndCase{"size_over", 3, k4G, 10, true}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(Records, Zip64EndRecordAndLocatorLayout)
{
    const std::string record = AsString(EncodeZip64EndRecord(45, 65536, k4G + 9, k4G * 2));
    ASSERT_EQ(record.size(), 56u);
    EXPECT_EQ(Le32(record, 0), 0x06064B50u);
    // The record's size field leaves out the signature and itself: 56 - 4 - 8 = 44.
    EXPECT_EQ(Le64(record, 4), 44u);
    EXPECT_EQ(Le16(record, 12), 63);
    EXPECT_EQ(Le16(record, 14), 45);
    // The disk numbers are 4 bytes wide here, against 2 in the plain end record.
    EXPECT_EQ(Le32(record, 16), 0u);
    EXPECT_EQ(Le32(record, 20), 0u);
    EXPECT_EQ(Le64(record, 24), 65536u);
    EXPECT_EQ(Le64(record, 32), 65536u);
    EXPECT_EQ(Le64(record, 40), k4G + 9);
    EXPECT_EQ(Le64(record, 48), k4G * 2);

    // The locator points to the ZIP64 end record, so its argument is that record's offset, not the
    // central directory's. The last field is the total number of disks, 1.
    const std::string locator = AsString(EncodeZip64Locator(k4G * 3));
    ASSERT_EQ(locator.size(), 20u);
    EXPECT_EQ(Le32(locator, 0), 0x07064B50u);
    EXPECT_EQ(Le32(locator, 4), 0u);
    EXPECT_EQ(Le64(locator, 8), k4G * 3);
    EXPECT_EQ(Le32(locator, 16), 1u);
}

// --- Central header, descriptor, NTFS --------------------------------------------------

TEST(Records, CentralHeaderWritesEveryFieldAtItsOffset)
{
    // The fields get differing values, most with differing bytes too, so a swapped pair, a shifted
    // offset or a wrong byte order fails a check. The lengths describe no real data: the encoder
    // returns just the fixed 46 bytes.
    TCentralDirectoryFileHeader h;
    h.CentralFileHeaderSignature = 0x02014B50;
    h.VersionMadeBy = 63;
    h.VersionNeededToExtract = 45;
    h.GeneralPurposeBitFlag = 0x0806;
    h.CompressionMethod = 8;
    h.LastModFileTime = 0x1234;
    h.LastModFileDate = 0x5678;
    h.Crc32 = 0x9ABCDEF0;
    h.CompressedSize = 0x11223344;
    h.UncompressedSize = 0x55667788;
    h.FileNameLength = 0x0102;
    h.ExtraFieldLength = 0x0304;
    h.FileCommentLength = 0x0506;
    h.DiskNumberStart = 0x0708;
    h.InternalFileAttributes = 0x090A;
    h.ExternalFileAttributes = 0xA0B0C0D0;
    h.RelativeOffsetOfLocalHeader = 0xE0F00102;
    const std::string b = AsString(EncodeCentralFileHeader(h));
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(Le32(b, 0), 0x02014B50u);
    EXPECT_EQ(Le16(b, 4), 63);
    EXPECT_EQ(Le16(b, 6), 45);
    EXPECT_EQ(Le16(b, 8), 0x0806);
    EXPECT_EQ(Le16(b, 10), 8);
    EXPECT_EQ(Le16(b, 12), 0x1234);
    EXPECT_EQ(Le16(b, 14), 0x5678);
    EXPECT_EQ(Le32(b, 16), 0x9ABCDEF0u);
    EXPECT_EQ(Le32(b, 20), 0x11223344u);
    EXPECT_EQ(Le32(b, 24), 0x55667788u);
    EXPECT_EQ(Le16(b, 28), 0x0102);
    EXPECT_EQ(Le16(b, 30), 0x0304);
    EXPECT_EQ(Le16(b, 32), 0x0506);
    EXPECT_EQ(Le16(b, 34), 0x0708);
    EXPECT_EQ(Le16(b, 36), 0x090A);
    EXPECT_EQ(Le32(b, 38), 0xA0B0C0D0u);
    EXPECT_EQ(Le32(b, 42), 0xE0F00102u);
}

TEST(Records, DataDescriptorHas64BitSizesExactlyAfterALocalZip64Field)
{
    TCentralDirectoryFileHeaderEx record;
    record.Header.Crc32 = 0xCAFEBABE;
    record.CompressedSize = 1234;
    record.UncompressedSize = k4G + 1;
    const std::string d = AsString(EncodeDataDescriptor(record));
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(Le32(d, 0), 0x08074B50u);
    EXPECT_EQ(Le32(d, 4), 0xCAFEBABEu);
    EXPECT_EQ(Le32(d, 8), 1234u);
    // The size k4G + 1 is capped; cutting it to 32 bits would leave 1.
    EXPECT_EQ(Le32(d, 12), kMax);

    // Only the flag changes and the record stays the same, which shows that the width follows the
    // local field and not the sizes. The two sizes grow to 8 bytes each: 4 + 4 + 8 + 8 = 24.
    // Compressed stays first, unlike in the ZIP64 field.
    record.LocalZip64 = true;
    const std::string wide = AsString(EncodeDataDescriptor(record));
    ASSERT_EQ(wide.size(), 24u);
    EXPECT_EQ(Le32(wide, 0), 0x08074B50u);
    EXPECT_EQ(Le32(wide, 4), 0xCAFEBABEu);
    EXPECT_EQ(Le64(wide, 8), 1234u);
    EXPECT_EQ(Le64(wide, 16), k4G + 1);
}

struct TNtfsCase {
    const char* Label;
    std::uint32_t CreationLow;
    std::uint32_t CreationHigh;
    bool Present;
};

std::ostream& operator<<(std::ostream& out, const TNtfsCase& c)
{
    return out << c.Label;
}

class NtfsBlock : public ::testing::TestWithParam<TNtfsCase> {};

// A creation time with either half zero counts as unknown and drops the whole block, the write and
// access times included, although both are set here.
TEST_P(NtfsBlock, PresentOnlyWhenBothCreationHalvesAreNonZero)
{
    const TNtfsCase& c = GetParam();
    WIN32_FILE_ATTRIBUTE_DATA a;
    a.ftCreationTime = {c.CreationLow, c.CreationHigh};
    a.ftLastAccessTime = {0x22222222, 0x01D00002};
    a.ftLastWriteTime = {0x33333333, 0x01D00003};
    const std::string block = AsString(EncodeNtfsExtraBlock(a));
    if (!c.Present) {
        EXPECT_TRUE(block.empty());
        return;
    }
    // 4 bytes of tag and length, then 32: 4 reserved, 4 for the inner tag and its size, and three
    // times of 8 bytes.
    ASSERT_EQ(block.size(), 36u);
    EXPECT_EQ(Le16(block, 0), 0x000A);
    EXPECT_EQ(Le16(block, 2), 32);
    EXPECT_EQ(Le32(block, 4), 0u);
    EXPECT_EQ(Le16(block, 8), 0x0001);
    EXPECT_EQ(Le16(block, 10), 24);
    // Written as last write, last access, creation, while the Windows structure starts with
    // creation. The three values differ, so a wrong order shows.
    EXPECT_EQ(Le64(block, 12), 0x01D0000333333333ULL) << "last write";
    EXPECT_EQ(Le64(block, 20), 0x01D0000222222222ULL) << "last access";
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(Le64(block, 28), (std::uint64_t{c.CreationHigh} << 32) | c.CreationLow) << "creation";
}

INSTANTIATE_TEST_SUITE_P(Records, NtfsBlock,
                         ::testing::Values(TNtfsCase{"known", 0x11111111, 0x01D00001, true},
                                           TNtfsCase{"low_half_zero", 0, 0x01D00001, false},
                                           TNtfsCase{"high_half_zero", 0x11111111, 0, false},
                                           TNtfsCase{"unknown", 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// --- DOS time --------------------------------------------------------------------------

struct TDosCase {
    const char* Label;
    // A POSIX zone string, where the sign runs against common use: "MSK-3" is three hours ahead of
    // UTC and "EST5" five hours behind.
    const char* TimeZone;
    std::int64_t UnixSeconds; // UTC
    // Zero together with Date for a local time outside the DOS range.
    std::uint16_t Time;
    std::uint16_t Date;
};

std::ostream& operator<<(std::ostream& out, const TDosCase& c)
{
    return out << c.Label;
}

// Hours from bit 11, minutes from bit 5, seconds halved in the low five bits, so odd seconds are
// lost: 05:06:07 gives 10240 + 192 + 3 = 10435, the same as 05:06:06.
constexpr std::uint16_t DosTime(int h, int m, int s) { return static_cast<std::uint16_t>(h << 11 | m << 5 | s / 2); }
// Seven bits hold the years since 1980, so 1980 + 127 = 2107 is the last one that fits.
constexpr std::uint16_t DosDate(int y, int mo, int d) { return static_cast<std::uint16_t>((y - 1980) << 9 | mo << 5 | d); }

class DosDateTime : public ::testing::TestWithParam<TDosCase> {};

TEST_P(DosDateTime, LocalCalendarFieldsOrZeroOutsideTheDosRange)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    const TDosCase& c = GetParam();
    // The zone has to be in place before the conversion, which gives local time. It also decides
    // the range check: 01:00 UTC on the first day of 1980 is still 20:00 in 1979 under "EST5", so
    // zeros are expected.
    test::TTimeZone zone(c.TimeZone);
    const TDosDateTime dos = FileTimeToDosDateTime(UnixTimeToFileTime(c.UnixSeconds, 0));
    EXPECT_EQ(dos.Time, c.Time);
    EXPECT_EQ(dos.Date, c.Date);
}

// Seconds since 1970 of some UTC instants, as `date -u -d ... +%s` gives them.
INSTANTIATE_TEST_SUITE_P(
    Records, DosDateTime,
    ::testing::Values(
        TDosCase{"utc_odd_second_truncated", "UTC0", 1614834367, DosTime(5, 6, 6), DosDate(2021, 3, 4)},
        TDosCase{"moscow_shifts_three_hours", "MSK-3", 1614834367, DosTime(8, 6, 6), DosDate(2021, 3, 4)},
        TDosCase{"shift_crosses_midnight", "MSK-3", 1614895199, DosTime(0, 59, 58), DosDate(2021, 3, 5)},
        TDosCase{"first_dos_second", "UTC0", 315532800, DosTime(0, 0, 0), DosDate(1980, 1, 1)},
        TDosCase{"last_second_of_1979", "UTC0", 315532799, 0, 0},
        TDosCase{"utc_1980_but_local_1979", "EST5", 315532800 + 3600, 0, 0},
        TDosCase{"last_dos_year", "UTC0", 4354819198, DosTime(23, 59, 58), DosDate(2107, 12, 31)},
        TDosCase{"year_2108", "UTC0", 4354819200, 0, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

// --- Flags, method, names ------------------------------------------------------------------

struct TLevelCase {
    TZipCompressionLevel Level;
    bool DataDescriptor;
    // Bits 1 and 2 tell the deflate level and bit 3 the data descriptor. They combine
    // independently: fastest with a descriptor is 0x0006 | 0x0008 = 0x000E.
    std::uint16_t Flags;
    std::uint16_t Method;
};

// There is no label in this type, so the level and the descriptor mark identify a failing case,
// while gtest names the cases by their index.
std::ostream& operator<<(std::ostream& out, const TLevelCase& c)
{
    return out << c.Level << (c.DataDescriptor ? "+descriptor" : "");
}

class LevelFlags : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(LevelFlags, FlagBitsAndMethodFollowTheLevel)
{
    const TLevelCase& c = GetParam();
    EXPECT_EQ(ItemFlags(c.Level, c.DataDescriptor), c.Flags);
    EXPECT_EQ(ItemMethod(c.Level), c.Method);
}

INSTANTIATE_TEST_SUITE_P(Records, LevelFlags,
                         ::testing::Values(TLevelCase{TZipCompressionLevel::zclStore, false, 0x0000, 0},
                                           TLevelCase{TZipCompressionLevel::zclFastest, false, 0x0006, 8},
                                           TLevelCase{TZipCompressionLevel::zclNormal, false, 0x0000, 8},
                                           TLevelCase{TZipCompressionLevel::zclMaximum, false, 0x0002, 8},
                                           TLevelCase{TZipCompressionLevel::zclNormal, true, 0x0008, 8},
                                           TLevelCase{TZipCompressionLevel::zclFastest, true, 0x000E, 8}));

TEST(Records, NamesAreOemOneBytePerLetterUnlessUtf8)
{
    // "Заявка.xls": З=0x87 а=0xA0 я=0xEF в=0xA2 к=0xAA а=0xA0 in CP866.
    const std::string name = "Заявка.xls";
    // Six Cyrillic letters become six bytes, 10 with the extension, against 16 in UTF-8. The last
    // escape ends safely at the dot; a hex digit right after it would be read as part of it.
    EXPECT_EQ(EncodeEntryText(name, false), std::string("\x87\xA0\xEF\xA2\xAA\xA0.xls"));
    EXPECT_EQ(EncodeEntryText(name, true), name);
    EXPECT_EQ(EncodeEntryText("", false), "");
}

TEST(Records, RecordWriterRefusesToWritePastItsBuffer)
{
    std::array<std::uint8_t, 6> bytes{};
    TRecordWriter out(bytes);
    // The last position that fits, as 4 + 2 is exactly the size of 6. The low byte comes first.
    out.Put16(4, 0xBEEF);
    EXPECT_EQ(bytes[4], 0xEF);
    EXPECT_EQ(bytes[5], 0xBE);
    // Starts inside the buffer but would end at 3 + 4 = 7.
    EXPECT_THROW(out.Put32(3, 1), EZipWriter);
    EXPECT_THROW(out.Put64(0, 1), EZipWriter);
    // Starts beyond the end, where an unsigned "size minus offset" check would wrap around to a
    // huge number.
    EXPECT_THROW(out.Put16(7, 1), EZipWriter);
    // Byte 3 would have taken the 1 of the refused Put32, so the range check must come before the
    // first byte is stored.
    EXPECT_EQ(bytes[3], 0) << "a refused write changes nothing";
}

} // namespace
} // namespace zpack
