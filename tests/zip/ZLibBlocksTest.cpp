// The compression stream past one block: the same bytes for any number of threads, one raw
// deflate stream that zlib and Python inflate, the whole-block contract towards the
// destination, and failures, cancels and short writes with blocks in flight.
#include "zip/ZipZLib.h"

#include "support/TestSupport.h"
#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>

namespace zpack {
namespace {

using test::TBytes;

constexpr std::int32_t kBlock = TCustomZStream::kBufferSize;
constexpr std::int32_t kInputBlock = TZCompressionStream::kBlockSize;
constexpr std::int32_t kThreadCounts[] = {1, 2, 8};

// zlib in one call, as reference output.
TBytes DeflateRawOneShot(const TBytes& input, int level)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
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

// Text that matches across block borders, with a stretch of noise in the middle of the
// second block, so that blocks of both kinds meet.
TBytes MixedBytes(std::size_t size)
{
    TBytes bytes = test::CompressibleBytes(size, 7);
    const TBytes noise = test::RandomBytes(100000, 8);
    const std::size_t at = kInputBlock + kInputBlock / 2;
    for (std::size_t i = 0; i < noise.size() && at + i < bytes.size(); ++i)
        bytes[at + i] = noise[i];
    return bytes;
}

// What one compression through the stream gave and showed.
struct TRun {
    TBytes Output;
    std::vector<std::int32_t> CopyWrites; // the destination's writes during the copy
    int Progress = 0;
};

// announced: the size given to ExpectInput first, or none when negative.
TRun Compress(const TBytes& input, std::uint8_t levelIndex, std::int32_t threads, std::int64_t announced = -1)
{
    TMemoryStream source;
    test::LoadStream(source, input);
    test::TRecordingStream destination;
    TRun run;
    TZCompressionStream compressor(destination, levelIndex, -15, 8, 0, threads);
    if (announced >= 0)
        compressor.ExpectInput(announced);
    compressor.OnProgress = [&](TCustomZStream&) { ++run.Progress; };
    EXPECT_EQ(compressor.CopyFrom(source, 0), static_cast<std::int64_t>(input.size()));
    EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), static_cast<std::int64_t>(input.size()));
    run.CopyWrites = destination.Writes;
    compressor.Finish();
    run.Output = test::StreamBytes(destination);
    return run;
}

// Compresses on 1, 2 and 8 threads, and with no thread to be had, and checks that all give the
// same bytes and, towards the destination, behave as ever: whole blocks during the copy, one
// progress notification each, and the rest when finished. Returns the run on one thread.
TRun CompressOnEveryThreadCount(const TBytes& input, std::uint8_t levelIndex, std::int64_t announced = -1)
{
    const TRun single = Compress(input, levelIndex, 1, announced);
    for (const std::int32_t threads : kThreadCounts) {
        const TRun run = threads == 1 ? single : Compress(input, levelIndex, threads, announced);
        EXPECT_EQ(run.Output, single.Output) << threads << " threads";
        for (const std::int32_t count : run.CopyWrites)
            EXPECT_EQ(count, kBlock) << threads << " threads";
        EXPECT_EQ(run.Progress, static_cast<int>(run.CopyWrites.size())) << threads << " threads";
    }
    // A system with no thread to spare: the blocks are compressed on the stream's own thread.
    const test::TNoWorkerThreads noThreads;
    EXPECT_EQ(Compress(input, levelIndex, 2, announced).Output, single.Output) << "no worker thread";
    return single;
}

struct TBlockCase {
    const char* name;
    std::size_t size;
    friend std::ostream& operator<<(std::ostream& out, const TBlockCase& c) { return out << c.name; }
};

const TBlockCase kSizes[] = {
    {"empty", 0},
    {"oneByte", 1},
    {"blockLessOne", kInputBlock - 1},
    {"oneBlock", kInputBlock},
    {"blockAndOne", kInputBlock + 1},
    {"fourBlocksAndABit", 4 * kInputBlock + 12345},
};

struct TLevel {
    const char* name;
    std::uint8_t index;
    int zlibLevel;
};

constexpr TLevel kLevels[] = {
    {"zclFastest", 1, 1},
    {"zclNormal", 2, Z_DEFAULT_COMPRESSION},
    {"zclMaximum", 3, 9},
};

class ZCompressionBlocks : public ::testing::TestWithParam<std::tuple<TLevel, TBlockCase>> {};

TEST_P(ZCompressionBlocks, SameBytesForAnyThreadCountAndTheyInflateToTheInput)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    const auto& [level, sizeCase] = GetParam();
    const TBytes input = MixedBytes(sizeCase.size);
    const TRun single = CompressOnEveryThreadCount(input, level.index);
    EXPECT_EQ(test::InflateRaw(single.Output), input);
    if (sizeCase.size <= static_cast<std::size_t>(kInputBlock)) {
        EXPECT_EQ(single.Output, DeflateRawOneShot(input, level.zlibLevel)) << "one block: zlib in one call";
    }

    // Python's zlib, as an inflater of its own.
    test::TTestDir dir;
    test::WriteFile(dir / "input.bin", input);
    test::WriteFile(dir / "output.deflate", single.Output);
    EXPECT_TRUE(test::PythonInflatesTo(dir / "output.deflate", dir / "input.bin"));
}

INSTANTIATE_TEST_SUITE_P(LevelsAndSizes, ZCompressionBlocks,
                         ::testing::Combine(::testing::ValuesIn(kLevels), ::testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Input whose size was announced: cut into an even number of equal blocks from two minimum
// blocks on, the first one compressed on the pool too. The announcement may be wrong; the
// bytes still depend on the input and the announcement only.
struct TAnnouncedCase {
    const char* name;
    std::size_t size;
    std::int64_t announced;
    bool oneCall; // the bytes of zlib in one call: the input is not cut
    friend std::ostream& operator<<(std::ostream& out, const TAnnouncedCase& c) { return out << c.name; }
};

constexpr std::int64_t kMinBlock = TZCompressionStream::kMinBlockSize;

const TAnnouncedCase kAnnounced[] = {
    {"twoMinimumBlocks", 2 * kMinBlock, 2 * kMinBlock, true},
    {"twoMinimumBlocksAndOne", 2 * kMinBlock + 1, 2 * kMinBlock + 1, false},
    {"requestFile", 320 * 1024 + 7, 320 * 1024 + 7, false},
    {"fourBlocks", 2 * kInputBlock + 4097, 2 * kInputBlock + 4097, false},
    {"longerThanAnnounced", 3 * kInputBlock, 300 * 1024, false},
    {"muchLongerThanAnnounced", 3 * kInputBlock, 2 * kMinBlock + 5, false},
    {"shorterThanAnnounced", 300 * 1024, 3 * kInputBlock, true},
    {"emptyAnnouncedLong", 0, 3 * kInputBlock, true},
};

class ZCompressionAnnounced : public ::testing::TestWithParam<std::tuple<TLevel, TAnnouncedCase>> {};

TEST_P(ZCompressionAnnounced, SameBytesForAnyThreadCountAndTheyInflateToTheInput)
{
    const auto& [level, sizeCase] = GetParam();
    const TBytes input = MixedBytes(sizeCase.size);
    const TRun single = CompressOnEveryThreadCount(input, level.index, sizeCase.announced);
    EXPECT_EQ(test::InflateRaw(single.Output), input);
    EXPECT_EQ(single.Output == DeflateRawOneShot(input, level.zlibLevel), sizeCase.oneCall)
        << "zlib in one call exactly when the input is not cut";
    EXPECT_LE(static_cast<double>(single.Output.size()),
              static_cast<double>(DeflateRawOneShot(input, level.zlibLevel).size()) * 1.005 + 64);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndSizes, ZCompressionAnnounced,
                         ::testing::Combine(::testing::ValuesIn(kLevels), ::testing::ValuesIn(kAnnounced)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(ZCompressionBlocks, TextCompressesWithinHalfAPercentOfOneZLibStream)
{
    const TBytes input = test::CompressibleBytes(8 << 20, 21);
    const std::size_t blocks = Compress(input, 2, 2).Output.size();
    const std::size_t whole = DeflateRawOneShot(input, Z_DEFAULT_COMPRESSION).size();
    EXPECT_LE(static_cast<double>(blocks), static_cast<double>(whole) * 1.005) << blocks << " vs " << whole;
}

TEST(ZCompressionBlocks, ThreadCountsAreOnePerCoreByDefaultAndBounded)
{
    const auto cores = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(DeflateThreadCount(0), std::min(cores, TZCompressionStream::kMaxThreads));
    EXPECT_EQ(DeflateThreadCount(-3), DeflateThreadCount(0));
    EXPECT_EQ(DeflateThreadCount(1), 1);
    EXPECT_EQ(DeflateThreadCount(3), 3);
    EXPECT_EQ(DeflateThreadCount(1000), TZCompressionStream::kMaxThreads);
}

// Input in one piece of many blocks: the stream's threads come and go with it.
TEST(ZCompressionBlocks, ThreadsRunOnlyWhileTheStreamHasBlocksInFlight)
{
    const TBytes input = test::RandomBytes(6 * kInputBlock, 9);
    const int before = test::RunningThreads();
    TMemoryStream destination;
    TZCompressionStream compressor(destination, 2, -15, 8, 0, 4);
    compressor.WriteBuffer(input.data(), kInputBlock);
    EXPECT_EQ(test::RunningThreads(), before) << "no thread for the first block";
    compressor.WriteBuffer(input.data() + kInputBlock, static_cast<std::int32_t>(input.size()) - kInputBlock);
    EXPECT_EQ(test::RunningThreads(), before + 4);
    compressor.Finish();
    EXPECT_EQ(test::RunningThreads(), before) << "Finish() joins them";
    EXPECT_EQ(test::InflateRaw(test::StreamBytes(destination)), input);

    // Announced, the first block goes to the threads as well.
    TMemoryStream announced;
    TZCompressionStream early(announced, 2, -15, 8, 0, 4);
    early.ExpectInput(static_cast<std::int64_t>(input.size()));
    EXPECT_EQ(test::RunningThreads(), before + 4);
    early.WriteBuffer(input.data(), static_cast<std::int32_t>(input.size()));
    early.Finish();
    EXPECT_EQ(test::RunningThreads(), before);
    EXPECT_EQ(test::InflateRaw(test::StreamBytes(announced)), input);
}

// A cancel (an exception from the progress notification) while blocks are in flight: the
// stream stays whole, Finish() still ends it as a stream of what was taken, and no thread
// is left. Random input leaves as much as it came, so the 20th output block is the third
// input block's, and more input than the blocks in flight (at most twelve) makes the copy
// wait for them.
TEST(ZCompressionBlocks, ACancelInTheMiddleLeavesACompleteStreamOfAPrefixAndNoThread)
{
    const TBytes input = test::RandomBytes(16 * kInputBlock, 12);
    const int before = test::RunningThreads();
    for (const bool announced : {false, true}) {
        for (const std::int32_t threads : kThreadCounts) {
            SCOPED_TRACE(announced ? "size announced" : "size not announced");
            TMemoryStream source;
            test::LoadStream(source, input);
            TMemoryStream destination;
            TZCompressionStream compressor(destination, 2, -15, 8, 0, threads);
            if (announced)
                compressor.ExpectInput(static_cast<std::int64_t>(input.size()));
            int progress = 0;
            compressor.OnProgress = [&](TCustomZStream&) {
                if (++progress == 20)
                    throw EAbort();
            };
            EXPECT_THROW(compressor.CopyFrom(source, 0), EAbort);
            const std::int64_t taken = compressor.Seek(0, TSeekOrigin::soCurrent);
            EXPECT_GT(taken, kInputBlock) << threads << " threads";
            EXPECT_LT(taken, static_cast<std::int64_t>(input.size())) << threads << " threads";
            compressor.Finish();
            EXPECT_EQ(progress, 20) << "no notification while finishing";
            EXPECT_EQ(test::RunningThreads(), before) << threads << " threads";
            EXPECT_EQ(test::InflateRaw(test::StreamBytes(destination)),
                      TBytes(input.begin(), input.begin() + taken))
                << threads << " threads";
        }
    }
}

// zlib's allocator for the workers' states that fails from a given call on.
std::atomic<int> gAllocationsLeft{0};

voidpf FailingAlloc(voidpf, uInt items, uInt size)
{
    if (gAllocationsLeft.fetch_sub(1) <= 0)
        return Z_NULL;
    return std::calloc(items, size);
}

void FreeAllocation(voidpf, voidpf address)
{
    std::free(address);
}

class TStarvedCompressionStream : public test::TProbedCompressionStream {
public:
    TStarvedCompressionStream(TStream& destination, std::int32_t threads)
        : TProbedCompressionStream(destination, 2, -15, 8, 0, threads)
    {
        blockParameters_.Alloc = FailingAlloc;
        blockParameters_.Free = FreeAllocation;
    }
};

// A worker whose zlib cannot start: its block fails, and the failure is the stream's, raised
// on the caller's thread as zlib's code, again when finishing, and nothing is left running.
TEST(ZCompressionBlocks, AWorkersZLibFailureIsRaisedOnTheCallersThread)
{
    // More blocks than are ever in flight (12): the copy itself must wait for a failed block,
    // whatever the workers' pace.
    const TBytes input = test::RandomBytes(16 * kInputBlock, 10);
    const int before = test::RunningThreads();
    for (const std::int32_t threads : {2, 8}) {
        gAllocationsLeft = 0;
        TMemoryStream source;
        test::LoadStream(source, input);
        TMemoryStream destination;
        TStarvedCompressionStream compressor(destination, threads);
        try {
            compressor.CopyFrom(source, 0);
            ADD_FAILURE() << "the copy succeeded";
        } catch (const EZCompressionError& e) {
            EXPECT_EQ(e.ErrorCode(), Z_MEM_ERROR);
            EXPECT_STREQ(e.what(), "Insufficient memory");
        }
        EXPECT_THROW_MSG(compressor.Write(input.data(), 1), EZCompressionError, "Insufficient memory");
        EXPECT_THROW_MSG(compressor.Finish(), EZCompressionError, "Insufficient memory");
        EXPECT_TRUE(compressor.ZLibReleased());
        EXPECT_EQ(test::RunningThreads(), before) << threads << " threads";
        EXPECT_NO_THROW(compressor.Finish()) << "once only";
    }
}

// A destination that takes every write whole up to a given one, and then only part of it.
class TShortAfter : public TMemoryStream {
public:
    explicit TShortAfter(int whole) : whole_(whole) {}
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        return TMemoryStream::Write(buffer, ++writes_ > whole_ ? std::min(count, 100) : count);
    }

private:
    int whole_;
    int writes_ = 0;
};

// A short write of a worker's block: the stream stops there as it does for its own output.
TEST(ZCompressionBlocks, AShortWriteOfAWorkersBlockStopsTheCopy)
{
    const TBytes input = test::RandomBytes(16 * kInputBlock, 11);
    const int before = test::RunningThreads();
    TMemoryStream source;
    test::LoadStream(source, input);
    // Random input leaves as much as it came: the 20th block of output is the third block's,
    // and with more input than the blocks in flight the copy waits to write it.
    TShortAfter destination(19);
    test::TProbedCompressionStream compressor(destination, 2, -15, 8, 0, 2);
    EXPECT_THROW_MSG(compressor.CopyFrom(source, 0), EWriteError, "Stream write error");
    EXPECT_EQ(destination.Position(), 19 * kBlock) << "the part of the block is taken back";
    EXPECT_THROW_MSG(compressor.Finish(), EZCompressionError, "Buffer error");
    EXPECT_TRUE(compressor.ZLibReleased());
    EXPECT_EQ(test::RunningThreads(), before);
}

} // namespace
} // namespace zpack
