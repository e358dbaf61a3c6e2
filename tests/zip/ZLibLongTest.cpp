// The compression stream past 4 GiB of input: one raw deflate stream that zlib's inflate
// reads back to the input, the same bytes on one thread and on two, and a count of input
// consumed that does not wrap at 32 bits. The input is generated and checked on the fly, so
// nothing of its size is ever held or written.
#include "zip/ZipCrc32.h"
#include "zip/ZipZLib.h"

#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zpack {
namespace {

using test::TBytes;

constexpr std::int64_t kInputSize = (std::int64_t{9} << 29) + 12345; // 4.5 GiB and a part block
constexpr std::int32_t kChunk = TStream::kCopyChunk;

// Text that repeats every 16 KiB, with the page number written into the first 64 bytes of
// every 64 KiB page, so that it compresses fast and no two blocks are alike.
class TGeneratedInput {
public:
    TGeneratedInput() : pattern_(test::CompressibleBytes(kPeriod, 3)), page_(kPage) {}

    // The count bytes from offset on.
    void Fill(std::int64_t offset, std::uint8_t* out, std::int32_t count)
    {
        while (count > 0) {
            const std::int64_t page = offset / kPage;
            if (page != pageNumber_)
                MakePage(page);
            const auto at = static_cast<std::int32_t>(offset % kPage);
            const std::int32_t n = std::min(count, static_cast<std::int32_t>(kPage) - at);
            std::memcpy(out, page_.data() + at, static_cast<std::size_t>(n));
            out += n;
            offset += n;
            count -= n;
        }
    }

private:
    static constexpr std::int64_t kPeriod = 16384;
    static constexpr std::int64_t kPage = 65536;

    void MakePage(std::int64_t page)
    {
        for (std::int64_t at = 0; at < kPage; at += kPeriod)
            std::memcpy(page_.data() + at, pattern_.data(), kPeriod);
        for (int i = 0; i < 64; ++i)
            page_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page >> (i % 8 * 8));
        pageNumber_ = page;
    }

    TBytes pattern_;
    TBytes page_;
    std::int64_t pageNumber_ = -1;
};

// The input as a stream of the given size: read-only, positioned by CopyFrom.
class TGeneratedStream : public TStream {
public:
    TGeneratedStream() = default;
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, kInputSize - position_));
        input_.Fill(position_, static_cast<std::uint8_t*>(buffer), n);
        position_ += n;
        return n;
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        position_ = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soCurrent ? position_ + offset
                                                       : kInputSize + offset;
        return position_;
    }

private:
    TGeneratedInput input_;
    std::int64_t position_ = 0;
};

// Takes the compressed bytes, inflates them as they come and compares them with the input;
// keeps their count and CRC-32.
class TInflatingSink : public TStream {
public:
    TInflatingSink() : out_(kChunk), expected_(kChunk)
    {
        EXPECT_EQ(inflateInit2(&stream_, -15), Z_OK);
    }
    ~TInflatingSink() override { inflateEnd(&stream_); }

    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        crc_ = UpdateCRC32(crc_, static_cast<const std::uint8_t*>(buffer), count);
        size_ += count;
        stream_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
        stream_.avail_in = static_cast<uInt>(count);
        while (stream_.avail_in > 0 && result_ == Z_OK) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            result_ = inflate(&stream_, Z_NO_FLUSH);
            const auto produced = static_cast<std::int32_t>(out_.size() - stream_.avail_out);
            input_.Fill(inflated_, expected_.data(), produced);
            if (!std::equal(out_.begin(), out_.begin() + produced, expected_.begin()) && mismatchAt_ < 0)
                mismatchAt_ = inflated_;
            inflated_ += produced;
        }
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        EXPECT_TRUE(offset == 0 && origin == TSeekOrigin::soCurrent) << "only the position is asked";
        return size_;
    }

    std::int64_t Size() override { return size_; }
    std::uint32_t Crc() const { return ~crc_; }
    std::int64_t Inflated() const { return inflated_; }
    bool Ended() const { return result_ == Z_STREAM_END && stream_.avail_in == 0; }
    std::int64_t MismatchAt() const { return mismatchAt_; }

private:
    TGeneratedInput input_;
    z_stream stream_{};
    TBytes out_;
    TBytes expected_;
    int result_ = Z_OK;
    std::int64_t size_ = 0;
    std::int64_t inflated_ = 0;
    std::int64_t mismatchAt_ = -1;
    std::uint32_t crc_ = 0xFFFFFFFF;
};

TEST(ZCompressionLong, MoreThan4GiBInflatesToTheInputAndIsTheSameOnOneThreadAndTwo)
{
    std::vector<std::pair<std::int64_t, std::uint32_t>> outputs; // size and CRC-32, per thread count
    for (const std::int32_t threads : {2, 1}) {
        TGeneratedStream source;
        TInflatingSink sink;
        {
            TZCompressionStream compressor(sink, 2, -15, 8, 0, threads);
            ASSERT_EQ(compressor.CopyFrom(source, 0), kInputSize);
            EXPECT_EQ(compressor.Seek(0, TSeekOrigin::soCurrent), kInputSize);
            compressor.Finish();
        }
        EXPECT_TRUE(sink.Ended()) << threads << " threads";
        EXPECT_EQ(sink.Inflated(), kInputSize) << threads << " threads";
        EXPECT_EQ(sink.MismatchAt(), -1) << threads << " threads";
        outputs.emplace_back(sink.Size(), sink.Crc());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

} // namespace
} // namespace zpack
