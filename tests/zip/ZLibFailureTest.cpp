// The compression stream over a destination that fails: during the copy and while finishing.
#include "zip/ZipZLib.h"

#include "support/TestSupport.h"
#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace zpack {
namespace {

using test::TBytes;

// Puts the compression stream over destinations that accept less than they are offered or throw,
// and checks what the caller sees and what state is left. The first group fails on a full block
// while input is still being written: the partial block is withdrawn, and Finish() then reports a
// buffer error. The second lets all the input in and fails only when Finish() writes the
// remainder. In both, zlib's state must be released although Finish() raised.
constexpr std::int32_t kBlock = TCustomZStream::kBufferSize;
const TBytes kPrefix = {'p', 'r', 'e', 'f', 'i', 'x', '!'};

// A destination that takes 1000 bytes of the first block it is given.
class ZCompressionShortBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        destination_.WriteBuffer(kPrefix.data(), static_cast<std::int32_t>(kPrefix.size()));
        destination_.Writes.clear();
        destination_.AcceptLimit = 1000;
        compressor_.OnProgress = [this](TCustomZStream&) { ++progress_; };
        test::LoadStream(source_, input_);
    }

    // The part of the block is taken back, no progress, and finishing cannot go on from a
    // buffer that is still full, but still releases zlib.
    void ExpectBlockTakenBack()
    {
        // The destination logs the size offered, not the 1000 bytes it took. A single entry also
        // shows that the stream did not retry.
        EXPECT_EQ(destination_.Writes, std::vector<std::int32_t>({kBlock}));
        // The position was 7 before the block and 1007 after the short write; it must be back at
        // 7.
        EXPECT_EQ(destination_.Position(), static_cast<std::int64_t>(kPrefix.size()));
        EXPECT_EQ(progress_, 0);
        try {
            compressor_.Finish();
            ADD_FAILURE() << "finishing after a short write succeeded";
        } catch (const EZCompressionError& e) {
            EXPECT_EQ(e.ErrorCode(), Z_BUF_ERROR);
            EXPECT_STREQ(e.what(), "Buffer error");
        }
        EXPECT_TRUE(compressor_.ZLibReleased());
    }

    // Random bytes barely shrink, so the output fills a block before the input ends.
    const TBytes input_ = test::RandomBytes(1 << 20, 31);
    TMemoryStream source_;
    test::TRecordingStream destination_;
    // Declared after destination_, which it writes to, so that it is built later and destroyed
    // first.
    test::TProbedCompressionStream compressor_{destination_, 2, -15, 8, 0};
    int progress_ = 0;
};

TEST_F(ZCompressionShortBlock, WriteReturnsTheInputConsumedUpToThere)
{
    const auto count = static_cast<std::int32_t>(input_.size());
    // Write reports the shortfall through its count instead of raising; WriteBuffer and CopyFrom
    // turn the same shortfall into EWriteError.
    const std::int32_t written = compressor_.Write(input_.data(), count);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, count);
    EXPECT_EQ(written, compressor_.Seek(0, TSeekOrigin::soCurrent));
    ExpectBlockTakenBack();
}

TEST_F(ZCompressionShortBlock, WriteBufferRaisesWriteError)
{
    EXPECT_THROW_MSG(compressor_.WriteBuffer(input_.data(), static_cast<std::int32_t>(input_.size())),
                     EWriteError, "Stream write error");
    ExpectBlockTakenBack();
}

TEST_F(ZCompressionShortBlock, CopyFromRaisesWriteError)
{
    EXPECT_THROW_MSG(compressor_.CopyFrom(source_, 0), EWriteError, "Stream write error");
    ExpectBlockTakenBack();
}

// A destination that fails in one of the ways a file can.
class TFailingStream : public TMemoryStream {
public:
    enum class TMode : std::uint8_t { takesSome, takesNothing, raises };
    explicit TFailingStream(TMode mode) : mode_(mode) {}

    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        switch (mode_) {
        // Offered 5000 bytes, it passes on 10 and returns that count, a short write that leaves
        // data behind.
        case TMode::takesSome: return TMemoryStream::Write(buffer, std::min(count, 10));
        case TMode::takesNothing: return 0;
        case TMode::raises: throw EOSError("No space left on device");
        }
        return 0;
    }

private:
    TMode mode_;
};

struct TFinishFailure {
    const char* name;
    TFailingStream::TMode mode;
    friend std::ostream& operator<<(std::ostream& out, const TFinishFailure& c) { return out << c.name; }
};

constexpr TFinishFailure kFinishFailures[] = {
    {"takesSome", TFailingStream::TMode::takesSome},
    {"takesNothing", TFailingStream::TMode::takesNothing},
    {"raises", TFailingStream::TMode::raises},
};

class ZCompressionFinishFailure : public ::testing::TestWithParam<TFinishFailure> {};

TEST_P(ZCompressionFinishFailure, RaisesAndStillReleasesZLib)
{
    // Compresses to less than a block, so every byte goes out while finishing.
    const TBytes input = test::CompressibleBytes(100000, 41);
    TFailingStream destination(GetParam().mode);
    test::TProbedCompressionStream compressor(destination, 2, -15, 8, 0);
    compressor.WriteBuffer(input.data(), static_cast<std::int32_t>(input.size()));
    // Stops the test if anything was written early, as the failure would then not belong to
    // Finish() alone.
    ASSERT_EQ(destination.Size(), 0);
    // A short count makes the stream raise its own EWriteError, while an exception thrown by the
    // destination reaches the caller as it is.
    if (GetParam().mode == TFailingStream::TMode::raises)
        EXPECT_THROW_MSG(compressor.Finish(), EOSError, "No space left on device");
    else
        EXPECT_THROW_MSG(compressor.Finish(), EWriteError, "Stream write error");
    EXPECT_TRUE(compressor.ZLibReleased());
    EXPECT_NO_THROW(compressor.Finish()); // once only
}

INSTANTIATE_TEST_SUITE_P(Destinations, ZCompressionFinishFailure, ::testing::ValuesIn(kFinishFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zpack
