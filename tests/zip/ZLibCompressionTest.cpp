// The deflate compression stream: output, blocks and progress, misuse, and zlib's codes.
#include "zip/ZipZLib.h"

#include "support/TestSupport.h"
#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>

namespace zpack {
namespace {

using test::TBytes;

// Drives the deflate compression stream over in-memory destinations and checks its bytes,
// position, notifications and exceptions. In the round trip a source is copied in, whole blocks
// reach the destination meanwhile, and the tail follows on Finish(). The result is inflated back
// and compared with zlib's one-call output for the same settings. Further tests cover an
// unfinished stream's destructor, refused operations, bad constructor arguments and the turning of
// zlib codes into exceptions.
constexpr std::int32_t kBlock = TCustomZStream::kBufferSize;
const TBytes kPrefix = {'p', 'r', 'e', 'f', 'i', 'x', '!'};

// zlib in one call with the given level, as reference output.
TBytes DeflateRawOneShot(const TBytes& input, int level)
{
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate, with no header or checksum around it. The
    // window, memory level and strategy are those the round trip gives its stream; if either side
    // changed alone, the byte comparison could fail.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the parameters just set, so it is asked for after deflateInit2. With
    // that much room a single call with Z_FINISH can take all the input and must return
    // Z_STREAM_END.
    TBytes output(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// Pairs the index the stream's constructor takes with the level zlib itself takes. Both must mean
// the same setting, since output made with one is compared with reference output made with the
// other.
struct TLevelCase {
    const char* name;
    std::uint8_t index;
    int zlibLevel;
    friend std::ostream& operator<<(std::ostream& out, const TLevelCase& c) { return out << c.name; }
};

// Z_DEFAULT_COMPRESSION is -1, which zlib turns into level 6. The names become parts of test names
// and of file names, so they must be unique.
constexpr TLevelCase kLevels[] = {
    {"zclFastest", 1, 1},
    {"zclNormal", 2, Z_DEFAULT_COMPRESSION},
    {"zclMaximum", 3, 9},
};

struct TDataCase {
    const char* name;
    bool compressible;
    std::size_t size;
    friend std::ostream& operator<<(std::ostream& out, const TDataCase& c) { return out << c.name; }
};

// 65535 bytes is the most a stored deflate block can hold, so incompressible data one byte longer
// cannot fit into a single one. The shifts give 1048576 and 3145728 bytes.
constexpr TDataCase kData[] = {
    {"empty", false, 0},
    {"oneByte", false, 1},
    {"random65535", false, 65535},
    {"random65536", false, 65536},
    {"random1MiB", false, 1 << 20},
    {"compressible3MiB", true, 3 << 20},
};

TBytes MakeData(const TDataCase& c)
{
    return c.compressible ? test::CompressibleBytes(c.size, 11) : test::RandomBytes(c.size, 12);
}

class ZCompressionRoundTrip : public ::testing::TestWithParam<std::tuple<TLevelCase, TDataCase>> {};

TEST_P(ZCompressionRoundTrip, CopyWritesWholeBlocksAndTheResultInflatesToTheInput)
{
    const auto& [level, dataCase] = GetParam();
    const TBytes input = MakeData(dataCase);
    TMemoryStream source;
    test::LoadStream(source, input);
    test::TRecordingStream destination;
    // Passes through the recording destination, so it is logged as a write too; clearing the log
    // afterwards leaves only the compressor's writes to be counted.
    destination.WriteBuffer(kPrefix.data(), static_cast<std::int32_t>(kPrefix.size()));
    destination.Writes.clear();

    // One thread: the blocks of input past the first pass through this thread's zlib state
    // as they arrive (other thread counts give the same bytes: ZLibBlocksTest).
    TZCompressionStream compressor(destination, level.index, -15, 8, 0, 1);
    int progress = 0;
    compressor.OnProgress = [&](TCustomZStream& stream) {
        EXPECT_EQ(&stream, &compressor);
        ++progress;
    };
    EXPECT_EQ(compressor.CopyFrom(source, 0), static_cast<std::int64_t>(input.size()));
    // Seeking by zero from the current position asks for the position, which counts input bytes
    // taken and not compressed bytes written.
    EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), static_cast<std::int64_t>(input.size()));

    // During the copy: whole blocks only, one progress call each.
    const auto blocks = static_cast<std::int64_t>(destination.Writes.size());
    for (const auto count : destination.Writes)
        EXPECT_EQ(count, kBlock);
    EXPECT_EQ(progress, blocks);
    // With three blocks written the size must be 7 + 3 * kBlock: no partial block may slip out
    // before Finish().
    EXPECT_EQ(destination.Size(), static_cast<std::int64_t>(kPrefix.size()) + blocks * kBlock);

    compressor.Finish();
    EXPECT_EQ(progress, blocks); // finishing notifies nothing

    const TBytes output = test::StreamBytes(destination, kPrefix.size());
    EXPECT_EQ(TBytes(destination.Bytes().begin(), destination.Bytes().begin() + 7), kPrefix);
    EXPECT_EQ(test::InflateRaw(output), input);
    // The level reached zlib as its own level: up to one block of input, the same bytes as
    // zlib in one call; past it, within a few bytes per block.
    const TBytes reference = DeflateRawOneShot(input, level.zlibLevel);
    if (input.size() <= static_cast<std::size_t>(TZCompressionStream::kBlockSize)) {
        EXPECT_EQ(output, reference);
    } else {
        // Allows half a percent more than the reference: 1000000 reference bytes let the output
        // reach 1005000. The bound is one-sided, as a smaller output is no failure.
        EXPECT_LE(output.size(), reference.size() + reference.size() / 200);
    }
    // Blocks left during the copy; only the tail zlib still held waits for finishing.
    EXPECT_GE(blocks * kBlock + 2 * kBlock, static_cast<std::int64_t>(output.size()));
}

INSTANTIATE_TEST_SUITE_P(LevelsAndSizes, ZCompressionRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kLevels), ::testing::ValuesIn(kData)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(ZCompressionStream, PythonInflatesEachLevelsOutput)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    test::TTestDir dir;
    TBytes input = test::CompressibleBytes(1 << 20, 3);
    const TBytes random = test::RandomBytes(300000, 4);
    input.insert(input.end(), random.begin(), random.end());
    test::WriteFile(dir / "input.bin", input);
    for (const auto& level : kLevels) {
        TMemoryStream source;
        test::LoadStream(source, input);
        TMemoryStream destination;
        TZCompressionStream compressor(destination, level.index, -15, 8, 0);
        compressor.CopyFrom(source, 0);
        compressor.Finish();
        const std::string path = dir / (std::string(level.name) + ".deflate");
        test::WriteFile(path, destination.Bytes());
        EXPECT_TRUE(test::PythonInflatesTo(path, dir / "input.bin")) << level.name;
    }
}

TEST(ZCompressionStream, EmptyInputFinishesWithTheEmptyFinalBlock)
{
    test::TRecordingStream destination;
    {
        TZCompressionStream compressor(destination, 2, -15, 8, 0);
        EXPECT_EQ(compressor.Write("", 0), 0);
        EXPECT_TRUE(destination.Writes.empty());
        compressor.Finish();
        // Read from the lowest bit, 0x03 holds a 1 for the final block and then the type for fixed
        // Huffman codes; the seven zero bits that follow are the end-of-block code. These 10 bits
        // are padded to two bytes.
        EXPECT_EQ(test::StreamBytes(destination), TBytes({0x03, 0x00}));
        EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), 0);
    }
    // Destruction after Finish() writes nothing more.
    EXPECT_EQ(test::StreamBytes(destination), TBytes({0x03, 0x00}));

    TMemoryStream other;
    { TZCompressionStream compressor(other, 2, -15, 8, 0); }
    EXPECT_EQ(test::StreamBytes(other), TBytes({0x03, 0x00})) << "the destructor finishes";
}

TEST(ZCompressionStream, FinishRunsOnceAndTheDestructorFinishesWhenItDidNot)
{
    const TBytes input = test::CompressibleBytes(200000, 21);
    TMemoryStream source;
    test::LoadStream(source, input);
    TMemoryStream destination;
    {
        test::TProbedCompressionStream compressor(destination, 1, -15, 8, 0);
        compressor.CopyFrom(source, 0);
        compressor.Finish();
        EXPECT_TRUE(compressor.ZLibReleased());
        const auto size = destination.Size();
        compressor.Finish();
        EXPECT_EQ(destination.Size(), size);
        // A write after finishing meets the released zlib state and says so.
        EXPECT_THROW_MSG(compressor.Write("x", 1), EZCompressionError, "Stream error");
    }
    EXPECT_EQ(test::InflateRaw(test::StreamBytes(destination)), input);

    TMemoryStream unfinished;
    {
        TZCompressionStream compressor(unfinished, 1, -15, 8, 0);
        // The source was already read through by the first copy. A count of 0 takes it whole from
        // its beginning again, and without that the two outputs could not be equal.
        compressor.CopyFrom(source, 0);
    }
    EXPECT_EQ(test::StreamBytes(unfinished), test::StreamBytes(destination));
}

struct TInvalidOperation {
    const char* name;
    std::function<void(TZCompressionStream&)> call;
    friend std::ostream& operator<<(std::ostream& out, const TInvalidOperation& c) { return out << c.name; }
};

// Each call gets the stream with three bytes already written, so going to 0 from the beginning
// would be a real move from position 3. A seek by zero from the current position is absent from
// the table because it is allowed.
const TInvalidOperation kInvalidOperations[] = {
    {"Read", [](TZCompressionStream& s) { std::uint8_t b[4]; s.Read(b, 4); }},
    {"ReadBuffer", [](TZCompressionStream& s) { std::uint8_t b[4]; s.ReadBuffer(b, 4); }},
    {"Size", [](TZCompressionStream& s) { s.Size(); }},
    {"SeekForward", [](TZCompressionStream& s) { s.Seek(1, TSeekOrigin::soCurrent); }},
    {"SeekBack", [](TZCompressionStream& s) { s.Seek(-1, TSeekOrigin::soCurrent); }},
    {"SeekToBeginning", [](TZCompressionStream& s) { s.Seek(0, TSeekOrigin::soBeginning); }},
    {"SeekToEnd", [](TZCompressionStream& s) { s.Seek(0, TSeekOrigin::soEnd); }},
    {"SetPosition", [](TZCompressionStream& s) { s.SetPosition(0); }},
};

class ZCompressionInvalidOperation : public ::testing::TestWithParam<TInvalidOperation> {};

TEST_P(ZCompressionInvalidOperation, RaisesWithCodeZero)
{
    TMemoryStream destination;
    TZCompressionStream compressor(destination, 2, -15, 8, 0);
    compressor.Write("abc", 3);
    try {
        GetParam().call(compressor);
        ADD_FAILURE() << "nothing was raised";
    } catch (const EZCompressionError& e) {
        EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
        EXPECT_EQ(e.ErrorCode(), 0);
        EXPECT_STREQ(e.ClassName(), "EZCompressionError");
    }
    // The stream is still usable afterwards.
    compressor.Finish();
    EXPECT_EQ(test::InflateRaw(test::StreamBytes(destination)), TBytes({'a', 'b', 'c'}));
}

INSTANTIATE_TEST_SUITE_P(Operations, ZCompressionInvalidOperation, ::testing::ValuesIn(kInvalidOperations),
                         [](const auto& info) { return std::string(info.param.name); });

struct TBadConstruction {
    const char* name;
    std::uint8_t levelIndex;
    int windowBits;
    int memLevel;
    std::uint8_t strategyIndex;
    friend std::ostream& operator<<(std::ostream& out, const TBadConstruction& c) { return out << c.name; }
};

// Each row spoils one argument and keeps the rest at 2, -15, 8, 0, so the error can be traced to
// that one. deflateInit2 takes memory levels 1 to 9, and no raw window above 15 or below 8 bits,
// which puts 0, 10, -16 and -7 just outside.
constexpr TBadConstruction kBadConstructions[] = {
    {"levelIndexPastTheTable", 4, -15, 8, 0},
    {"strategyIndexPastTheTable", 2, -15, 8, 5},
    {"memLevelZero", 2, -15, 0, 0},
    {"memLevelTooLarge", 2, -15, 10, 0},
    {"windowTooSmall", 2, -7, 8, 0},
    {"windowTooLarge", 2, -16, 8, 0},
};

class ZCompressionBadConstruction : public ::testing::TestWithParam<TBadConstruction> {};

TEST_P(ZCompressionBadConstruction, RaisesStreamErrorAndWritesNothing)
{
    const auto& c = GetParam();
    test::TRecordingStream destination;
    try {
        TZCompressionStream compressor(destination, c.levelIndex, c.windowBits, c.memLevel, c.strategyIndex);
        ADD_FAILURE() << "construction succeeded";
    } catch (const EZCompressionError& e) {
        EXPECT_EQ(e.ErrorCode(), Z_STREAM_ERROR);
        EXPECT_STREQ(e.what(), "Stream error");
    }
    EXPECT_TRUE(destination.Writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Parameters, ZCompressionBadConstruction, ::testing::ValuesIn(kBadConstructions),
                         [](const auto& info) { return std::string(info.param.name); });

struct TZLibCode {
    std::int32_t code;
    const char* message;
    friend std::ostream& operator<<(std::ostream& out, const TZLibCode& c) { return out << c.code; }
};

// The codes -7 and INT_MIN have no message in zlib: they still raise, with an empty text. INT_MIN
// is the edge of the range, where negating the code to get a table index would overflow.
constexpr TZLibCode kErrorCodes[] = {
    {Z_ERRNO, "File error"},         {Z_STREAM_ERROR, "Stream error"},
    {Z_DATA_ERROR, "Data error"},    {Z_MEM_ERROR, "Insufficient memory"},
    {Z_BUF_ERROR, "Buffer error"},   {Z_VERSION_ERROR, "Incompatible version"},
    {-7, ""},                        {INT_MIN, ""},
};

class ZLibErrorCode : public ::testing::TestWithParam<TZLibCode> {};

TEST_P(ZLibErrorCode, NegativeCodeRaisesWithItsMessage)
{
    const auto& c = GetParam();
    EXPECT_EQ(ZLibErrorMessage(c.code), c.message);
    try {
        CheckZLibResult(c.code);
        ADD_FAILURE() << "nothing was raised";
    } catch (const EZLibError& e) {
        EXPECT_NE(dynamic_cast<const EZCompressionError*>(&e), nullptr);
        EXPECT_STREQ(e.ClassName(), "EZCompressionError");
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ZLibErrorCode, ::testing::ValuesIn(kErrorCodes));

// Shares its suite name with the parameterized class without a clash, because those tests are
// registered under Codes/ZLibErrorCode.
TEST(ZLibErrorCode, ZeroAndPositiveCodesAreSuccess)
{
    // Z_STREAM_END is 1 and Z_NEED_DICT is 2. Such results come back unchanged, so a caller can
    // check and use them in one expression.
    for (const std::int32_t code : {Z_OK, Z_STREAM_END, Z_NEED_DICT, INT_MAX})
        EXPECT_EQ(CheckZLibResult(code), code);
    const EZLibError base(-3, "Data error");
    EXPECT_STREQ(base.ClassName(), "EZLibError");
    EXPECT_EQ(base.ErrorCode(), -3);
}

} // namespace
} // namespace zpack
