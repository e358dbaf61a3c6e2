// The ZIP CRC-32 and the CRC-computing stream adapter.
#include "zip/ZipCrc32.h"

#include "support/TestSupport.h"
#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace zpack {
namespace {

using test::TBytes;

// The CRC-32 straight from its definition, bit by bit: independent of any table or library.
std::uint32_t ReferenceCrc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) != 0 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

std::uint32_t ReferenceCrc32(const TBytes& data)
{
    return ReferenceCrc32(data.data(), data.size());
}

// The CRC-32 of data fed to UpdateCRC32 in consecutive pieces of the given sizes (the last
// piece takes whatever is left).
std::uint32_t Crc32InPieces(const std::uint8_t* data, std::size_t size, const std::vector<std::int32_t>& pieces)
{
    std::uint32_t reg = 0xFFFFFFFFu;
    std::size_t offset = 0;
    for (const std::int32_t piece : pieces) {
        reg = UpdateCRC32(reg, data + offset, piece);
        offset += static_cast<std::size_t>(std::max(piece, 0));
    }
    reg = UpdateCRC32(reg, data + offset, size - offset);
    return ~reg;
}

struct TKnownCrc {
    const char* text;
    std::uint32_t crc;
    friend std::ostream& operator<<(std::ostream& out, const TKnownCrc& c) { return out << '"' << c.text << '"'; }
};

// Check values of the standard CRC-32 (the last two are the classic published ones).
constexpr TKnownCrc kKnownCrcs[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"abc", 0x352441C2u},
    {"123456789", 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
};

class KnownCrc32 : public ::testing::TestWithParam<TKnownCrc> {};

TEST_P(KnownCrc32, BothOverloadsGiveTheStandardValue)
{
    const auto& c = GetParam();
    const auto length = std::strlen(c.text);
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, c.text, static_cast<std::int32_t>(length)), c.crc);
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, c.text, length), c.crc);
    EXPECT_EQ(ReferenceCrc32(reinterpret_cast<const std::uint8_t*>(c.text), length), c.crc);
}

INSTANTIATE_TEST_SUITE_P(Values, KnownCrc32, ::testing::ValuesIn(kKnownCrcs));

struct TSplit {
    const char* name;
    std::vector<std::int32_t> pieces; // the rest of the data follows as one last piece
    friend std::ostream& operator<<(std::ostream& out, const TSplit& s) { return out << s.name; }
};

const TSplit kSplits[] = {
    {"whole", {}},
    {"firstByteAlone", {1}},
    {"halves", {4, 5}},
    {"thirds", {3, 3, 3}},
    {"byteByByte", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"emptyAndNegativePiecesBetween", {0, 2, -1, 0, 5, INT_MIN, 2}},
};

class Crc32Split : public ::testing::TestWithParam<TSplit> {};

TEST_P(Crc32Split, CheckStringGivesTheSameValueInAnySplit)
{
    const std::string text = "123456789";
    EXPECT_EQ(Crc32InPieces(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), GetParam().pieces),
              0xCBF43926u);
}

INSTANTIATE_TEST_SUITE_P(Splits, Crc32Split, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCRC32, CountOfZeroOrLessLeavesTheRegisterAndTheBufferAlone)
{
    // A null buffer shows that no byte is touched.
    for (const std::int32_t count : {0, -1, INT_MIN})
        EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, count), 0x12345678u) << count;
    EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, std::size_t{0}), 0x12345678u);
}

TEST(UpdateCRC32, WorksOnTheRegisterWithoutComplementing)
{
    // From a register of 0 instead of 0xFFFFFFFF the value differs: no hidden complement.
    const std::string text = "123456789";
    const std::uint32_t fromZero = UpdateCRC32(0u, text.data(), static_cast<std::int32_t>(text.size()));
    EXPECT_NE(fromZero, ~0xCBF43926u);
    // One byte 0x00 from register 0 stays 0 (table entry 0); byte 0x01 gives table entry 1
    // and byte 0xFF entry 255 of the standard table.
    const std::uint8_t bytes[] = {0x00, 0x01, 0xFF};
    EXPECT_EQ(UpdateCRC32(0u, &bytes[0], 1), 0x00000000u);
    EXPECT_EQ(UpdateCRC32(0u, &bytes[1], 1), 0x77073096u);
    EXPECT_EQ(UpdateCRC32(0u, &bytes[2], 1), 0x2D02EF8Du);
}

TEST(UpdateCRC32, RandomDataInCopyChunksMatchesTheDefinitionAndPython)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    // Not a multiple of either chunk size, so the last chunks are partial.
    const TBytes data = test::RandomBytes(3 * 65535 + 1234, 20240601);
    const std::uint32_t expected = ReferenceCrc32(data);

    const std::vector<std::int32_t> copyChunks(data.size() / TStream::kCopyChunk, TStream::kCopyChunk);
    const std::vector<std::int32_t> storedChunks(data.size() / 65535, 65535);
    std::vector<std::int32_t> irregular;
    std::mt19937 engine(7);
    for (std::size_t total = 0; total + 4096 < data.size(); total += irregular.back())
        irregular.push_back(static_cast<std::int32_t>(engine() % 4096));

    EXPECT_EQ(Crc32InPieces(data.data(), data.size(), {}), expected);
    EXPECT_EQ(Crc32InPieces(data.data(), data.size(), copyChunks), expected);
    EXPECT_EQ(Crc32InPieces(data.data(), data.size(), storedChunks), expected);
    EXPECT_EQ(Crc32InPieces(data.data(), data.size(), irregular), expected);

    test::TTestDir dir;
    test::WriteFile(dir / "data.bin", data);
    std::string out;
    ASSERT_EQ(test::RunCommand("python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
                                   test::ShellQuote(dir / "data.bin"),
                               &out, false),
              0);
    EXPECT_EQ(std::stoul(out), expected);
}

// TZipCRC32Stream over a memory stream holding 1000 random bytes.
class ZipCRC32Stream : public ::testing::Test {
protected:
    void SetUp() override { test::LoadStream(wrapped_, data_); }

    TBytes data_ = test::RandomBytes(1000, 99);
    test::TRecordingStream wrapped_;
};

TEST_F(ZipCRC32Stream, StartsAtTheCrcOfNothing)
{
    TZipCRC32Stream crc(wrapped_);
    EXPECT_EQ(crc.CRC32(), 0u);
    EXPECT_EQ(crc.CRC32(), 0u); // reading it changes nothing
}

TEST_F(ZipCRC32Stream, ReadCountsOnlyTheBytesActuallyRead)
{
    TZipCRC32Stream crc(wrapped_);
    TBytes buffer(2000, 0xAA);
    EXPECT_EQ(crc.Read(buffer.data(), 300), 300);
    EXPECT_EQ(crc.Read(buffer.data() + 300, 1500), 700); // asks past the end
    EXPECT_EQ(crc.Read(buffer.data() + 1000, 10), 0);
    buffer.resize(1000);
    EXPECT_EQ(buffer, data_);
    // The 0xAA filler of the requested-but-unread part is not in the CRC.
    EXPECT_EQ(crc.CRC32(), ReferenceCrc32(data_));
}

TEST_F(ZipCRC32Stream, WriteCountsOnlyTheBytesTheWrappedStreamTook)
{
    wrapped_.Clear();
    wrapped_.AcceptLimit = 100;
    TZipCRC32Stream crc(wrapped_);
    EXPECT_EQ(crc.Write(data_.data(), 250), 100);
    EXPECT_EQ(crc.CRC32(), ReferenceCrc32(data_.data(), 100));
    EXPECT_EQ(crc.Write(data_.data() + 100, 50), 50);
    EXPECT_EQ(crc.CRC32(), ReferenceCrc32(data_.data(), 150));
    EXPECT_EQ(test::StreamBytes(wrapped_), TBytes(data_.begin(), data_.begin() + 150));
}

TEST_F(ZipCRC32Stream, SeekAndSizeForwardWithoutTouchingTheRegister)
{
    TZipCRC32Stream crc(wrapped_);
    std::uint8_t buffer[5];
    ASSERT_EQ(crc.Read(buffer, 5), 5);
    EXPECT_EQ(crc.Size(), 1000);
    EXPECT_EQ(crc.Seek(0, TSeekOrigin::soEnd), 1000);
    EXPECT_EQ(crc.Seek(-3, TSeekOrigin::soCurrent), 997);
    EXPECT_EQ(crc.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(wrapped_.Position(), 0);
    ASSERT_EQ(crc.Read(buffer, 5), 5);
    // The register saw the first five bytes twice, in the order they passed.
    TBytes twice(data_.begin(), data_.begin() + 5);
    twice.insert(twice.end(), data_.begin(), data_.begin() + 5);
    EXPECT_EQ(crc.CRC32(), ReferenceCrc32(twice));
}

TEST_F(ZipCRC32Stream, ReadBufferThroughCopyFromCoversTheWholeSource)
{
    // How the deflate chain uses it: CopyFrom(crc, 0) rewinds and reads the whole size.
    const TBytes big = test::RandomBytes(3 * TStream::kCopyChunk + 17, 5);
    test::LoadStream(wrapped_, big);
    wrapped_.SetPosition(123);
    TZipCRC32Stream crc(wrapped_);
    TMemoryStream sink;
    EXPECT_EQ(sink.CopyFrom(crc, 0), static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(crc.CRC32(), ReferenceCrc32(big));
    EXPECT_EQ(test::StreamBytes(sink), big);
}

} // namespace
} // namespace zpack
