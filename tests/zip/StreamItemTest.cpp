// The item adapter: a window onto the archive stream for one item's data.
#include "zip/ZipStream.h"

#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

namespace zpack {
namespace {

using test::TBytes;

// The window covers owner bytes 10 to 29, so it begins away from zero and ends well before byte
// 99. An adapter position mistaken for an owner position then gives a different number.
constexpr std::int64_t kStart = 10;
constexpr std::int64_t kSize = 20;

// An owner of 100 bytes 0, 1, ..., 99, standing at 10 when a 20-byte item adapter is made.
class ZipItemStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each byte's value equals its offset, so a byte read back tells where it came from: the
        // value 25 lay at offset 25.
        TBytes bytes(100);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
        test::LoadStream(owner_, bytes);
        // Whatever loading left in the record is dropped, so that Writes later holds just the
        // calls a test makes.
        owner_.Writes.clear();
        // The adapter takes the owner's position at construction as its start, so this has to come
        // before a test creates its item.
        owner_.SetPosition(kStart);
    }

    TBytes OwnerRange(std::size_t from, std::size_t count) const
    {
        // There is no range check: from + count must not exceed the owner's 100 bytes.
        return TBytes(owner_.Bytes().begin() + static_cast<std::ptrdiff_t>(from),
                      owner_.Bytes().begin() + static_cast<std::ptrdiff_t>(from + count));
    }

    test::TRecordingStream owner_;
};

TEST_F(ZipItemStream, StartsAtPositionZeroWithTheGivenSize)
{
    TZipItemStream item(owner_, kSize);
    EXPECT_EQ(item.Position(), 0);
    EXPECT_EQ(item.Size(), kSize);
    EXPECT_EQ(owner_.Position(), kStart);
}

struct TSeekCase {
    const char* name;
    TSeekOrigin origin;
    std::int64_t offset;
    std::int64_t expected; // from a position of 4
    friend std::ostream& operator<<(std::ostream& out, const TSeekCase& c) { return out << c.name; }
};

constexpr TSeekCase kSeekCases[] = {
    {"fromBeginning", TSeekOrigin::soBeginning, 7, 7},
    {"fromCurrent", TSeekOrigin::soCurrent, 3, 7},
    {"fromCurrentBackPastZero", TSeekOrigin::soCurrent, -10, -6},
    {"fromEnd", TSeekOrigin::soEnd, -2, kSize - 2},
    {"fromEndPastTheSize", TSeekOrigin::soEnd, 5, kSize + 5},
    {"farPastTheOwner", TSeekOrigin::soBeginning, 1000, 1000},
    {"currentPosition", TSeekOrigin::soCurrent, 0, 4},
};

class ZipItemStreamSeek : public ZipItemStream, public ::testing::WithParamInterface<TSeekCase> {};

// Seek is pure arithmetic on the adapter's own position. Results below zero or past the size are
// kept as they are, and the owner stays at 10 until a read or write needs it.
TEST_P(ZipItemStreamSeek, MovesOnlyTheAdapterWithoutBoundsCheck)
{
    const auto& c = GetParam();
    TZipItemStream item(owner_, kSize);
    // The soCurrent cases count from here: 4 + 3 = 7, and 4 - 10 = -6.
    item.SetPosition(4);
    EXPECT_EQ(item.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(item.Position(), c.expected);
    EXPECT_EQ(item.Size(), kSize);
    EXPECT_EQ(owner_.Position(), kStart);
    EXPECT_EQ(owner_.Size(), 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipItemStreamSeek, ::testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike a read, a write does not reposition the owner first. The adapter only adds the count to
// its own position, 15 + 3 = 18, while the bytes land at 40 to 42.
TEST_F(ZipItemStream, WriteGoesToTheOwnersCurrentPositionWhateverTheAdaptersPosition)
{
    TZipItemStream item(owner_, kSize);
    item.Seek(15, TSeekOrigin::soBeginning);
    owner_.SetPosition(40); // somebody else moved the archive
    const std::uint8_t bytes[] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(item.Write(bytes, 3), 3);
    EXPECT_EQ(OwnerRange(40, 3), TBytes(std::begin(bytes), std::end(bytes)));
    EXPECT_EQ(OwnerRange(kStart + 15, 3), TBytes({25, 26, 27})); // start + position untouched
    EXPECT_EQ(owner_.Position(), 43);
    EXPECT_EQ(item.Position(), 18);
    EXPECT_EQ(owner_.Writes, std::vector<std::int32_t>({3})); // straight through, one call
}

// A short write is reported, not retried: with a limit of 2, five bytes offered give 2, and both
// positions move by 2.
TEST_F(ZipItemStream, WriteAdvancesByWhatTheOwnerTook)
{
    owner_.AcceptLimit = 2;
    TZipItemStream item(owner_, kSize);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(item.Write(bytes, 5), 2);
    EXPECT_EQ(item.Position(), 2);
    owner_.AcceptLimit = 0;
    EXPECT_EQ(item.Write(bytes, 5), 0);
    EXPECT_EQ(item.Position(), 2);
    EXPECT_EQ(owner_.Position(), kStart + 2);
}

TEST_F(ZipItemStream, ReadStartsAtStartPlusPositionAndStopsAtSize)
{
    TZipItemStream item(owner_, kSize);
    owner_.SetPosition(77); // reading repositions the owner first
    TBytes buffer(50, 0xEE);
    EXPECT_EQ(item.Read(buffer.data(), 50), kSize);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + kSize), OwnerRange(kStart, kSize));
    // The byte after the twenty keeps its filler, so the request for 50 was cut to the size before
    // the buffer was touched.
    EXPECT_EQ(buffer[kSize], 0xEE);
    EXPECT_EQ(item.Position(), kSize);
    EXPECT_EQ(owner_.Position(), kStart + kSize);
    EXPECT_EQ(item.Read(buffer.data(), 50), 0);

    item.Seek(5, TSeekOrigin::soBeginning);
    EXPECT_EQ(item.Read(buffer.data(), 3), 3);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 3), OwnerRange(kStart + 5, 3));
    EXPECT_EQ(item.Position(), 8);

    // From 23 the remainder would be 20 - 23 = -3. The read must give 0 rather than a negative
    // count, and the position is not pulled back to the size.
    item.Seek(kSize + 3, TSeekOrigin::soBeginning);
    EXPECT_EQ(item.Read(buffer.data(), 10), 0);
    EXPECT_EQ(item.Position(), kSize + 3);
}

// The window promises 20 bytes from 90, but the owner ends at 100, so 10 come back and the
// position follows that count, not the request.
TEST_F(ZipItemStream, ReadGivesWhatTheOwnerHasWhenItEndsBeforeTheSize)
{
    owner_.SetPosition(90);
    TZipItemStream item(owner_, kSize);
    TBytes buffer(kSize);
    EXPECT_EQ(item.Read(buffer.data(), kSize), 10);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 10), OwnerRange(90, 10));
    EXPECT_EQ(item.Position(), 10);
}

} // namespace
} // namespace zpack
