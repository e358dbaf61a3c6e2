// The hash framework itself: the error table, the feeding rules of AHash and hex text.
#include "hash/HashEngine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zpack {
namespace {

// ---- EHashError ------------------------------------------------------------------

struct TErrorTextCase {
    std::int32_t code;
    // The what() text the code must give when no message is passed; an empty string means the
    // table has nothing for that code.
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; a failed case then shows its code and text instead of raw bytes.
void PrintTo(const TErrorTextCase& c, std::ostream* os)
{
    *os << "code " << c.code << " -> \"" << c.text << "\"";
}

// Each row becomes a test of its own. Codes 0 to 13 check the table entry by entry, while 14, 20
// and -1 lie past its ends and guard against indexing outside it.
constexpr TErrorTextCase kErrorTextCases[] = {
    {0, ""},
    {1, "Internal error"},
    {2, "Invalid hash type"},
    {3, "Invalid buffer"},
    {4, "Invalid buffer size"},
    {5, "Invalid digest"},
    {6, "Invalid key"},
    {7, "Invalid file name"},
    {8, "File open error"},
    {9, "File seek error"},
    {10, "File read error"},
    {11, "Not a keyed hash type"},
    {12, "Too many open handles"},
    {13, "Invalid handle"},
    // Outside the table an empty message stays empty.
    {14, ""},
    {20, ""},
    {-1, ""},
};

class EHashErrorTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

TEST_P(EHashErrorTextTest, EmptyMessageTakesTheTableText)
{
    // No message is passed, so what() has to be filled from the code alone.
    const EHashError error(GetParam().code);
    EXPECT_EQ(error.ErrorCode(), GetParam().code);
    // Wrapping what() in std::string compares characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(error.what()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, EHashErrorTextTest, ::testing::ValuesIn(kErrorTextCases));

TEST(EHashErrorTest, GivenMessageWinsOverTheTable)
{
    // Code 7 has a table text and code 20 has none, so the given message must win both over an
    // entry and where there is no entry.
    EXPECT_EQ(std::string(EHashError(7, "own text").what()), "own text");
    EXPECT_EQ(std::string(EHashError(20, "outside").what()), "outside");
    EXPECT_EQ(EHashError(7, "own text").ErrorCode(), 7);
}

TEST(EHashErrorTest, IsAZpackExceptionNamedEHashError)
{
    try {
        // Thrown as the derived type but caught by base reference, which avoids slicing:
        // ClassName() and the dynamic_cast below still see an EHashError.
        throw EHashError(9, "Illegal seek");
    } catch (const Exception& caught) {
        EXPECT_STREQ(caught.ClassName(), "EHashError");
        EXPECT_EQ(caught.Message(), "Illegal seek");
        const auto* hashError = dynamic_cast<const EHashError*>(&caught);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer and the test
        // must stop here if the cast gave null.
        ASSERT_NE(hashError, nullptr);
        EXPECT_EQ(hashError->ErrorCode(), 9);
    }
}

// ---- AHash feeding rules -----------------------------------------------------------

// Records what AHash asks of a hash, so the rules are seen apart from any hash function.
class TRecordingHash : public AHash {
public:
    // A negative blockSize leaves the size undeclared, so BlockSize() answers with the default of
    // AHash; a positive one is reported as it stands.
    explicit TRecordingHash(std::int32_t blockSize = -1) : blockSize_(blockSize) {}

    // Matches the four bytes of digest_ in the fixture below.
    std::int32_t DigestSize() const override { return 4; }
    std::int32_t BlockSize() const override { return blockSize_ < 0 ? AHash::BlockSize() : blockSize_; }

    // Calls as "Init key=<n>", "Buf <offset>+<size>" and "Final <offset>+<size> total=<n>",
    // offsets counted from base.
    std::vector<std::string> calls;
    // Must be set to the start of the data before the first HashBuf, since the recorded offsets
    // are pointer differences from it and both pointers have to lie in the same array.
    const std::uint8_t* base = nullptr;
    const std::uint8_t* initDigest = nullptr;
    const void* initKey = nullptr;

    using AHash::Digest;

protected:
    void InitHash(std::uint8_t* digest, const void* key, std::int32_t keySize) override
    {
        // Only the addresses are kept, so a test can check that the caller's own pointers arrive
        // here.
        initDigest = digest;
        initKey = key;
        calls.push_back("Init key=" + std::to_string(keySize));
    }

    void ProcessBuf(const std::uint8_t* buf, std::int32_t bufSize) override
    {
        calls.push_back("Buf " + std::to_string(buf - base) + "+" + std::to_string(bufSize));
    }

    void ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t totalSize) override
    {
        calls.push_back("Final " + std::to_string(buf - base) + "+" + std::to_string(bufSize) +
                        " total=" + std::to_string(totalSize));
        // Passing the call on keeps the default final step visible: it hands the tail to
        // ProcessBuf, which is why the expected lists have a "Buf" entry after each "Final".
        AHash::ProcessFinalBuf(buf, bufSize, totalSize);
    }

private:
    std::int32_t blockSize_;
};

using TCalls = std::vector<std::string>;

class AHashFeedTest : public ::testing::Test {
protected:
    std::array<std::uint8_t, 4> digest_{};
    // Large enough for the longest feed below, 64 + 130 = 194 bytes; the contents don't matter, as
    // only offsets and sizes are recorded.
    std::array<std::uint8_t, 300> data_{};
};

TEST_F(AHashFeedTest, InitHandsOverDigestAndKeyAndResetsTheCount)
{
    TRecordingHash hash;
    hash.base = data_.data();
    hash.Init(digest_.data());
    // 128 is two blocks of 64, so a non-final call accepts it, and the count is non-zero before
    // the second Init has to clear it.
    hash.HashBuf(data_.data(), 128, false);
    EXPECT_EQ(hash.TotalSize(), 128);

    const char key[] = "secret";
    // The size 6 leaves out the terminating zero of the array, which holds seven chars.
    hash.Init(digest_.data(), key, 6);
    EXPECT_EQ(hash.TotalSize(), 0);
    EXPECT_EQ(hash.initDigest, digest_.data());
    EXPECT_EQ(hash.Digest(), digest_.data());
    EXPECT_EQ(hash.initKey, key);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Buf 0+128", "Init key=6"}));
}

TEST_F(AHashFeedTest, UndeclaredBlockSizeMeans64AndFinalTailGoesToProcessBuf)
{
    TRecordingHash hash; // BlockSize() -1
    hash.base = data_.data();
    hash.Init(digest_.data());
    hash.HashBuf(data_.data(), 64, false);
    // 130 is 2 * 64 + 2: the 128 bytes at offset 64 go out in one ProcessBuf call, and the 2 bytes
    // at offset 192 become the tail. The total of 194 includes the 64 bytes fed before.
    hash.HashBuf(data_.data() + 64, 130, true);
    EXPECT_EQ(hash.TotalSize(), 194);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Buf 0+64", "Buf 64+128", "Final 192+2 total=194", "Buf 192+2"}));
}

TEST_F(AHashFeedTest, DeclaredBlockSizeSplitsWholeBlocksFromTheTail)
{
    TRecordingHash hash(16);
    hash.base = data_.data();
    hash.Init(digest_.data());
    // 15 bytes are less than one block of 16, so no ProcessBuf call comes before the final one.
    hash.HashBuf(data_.data(), 15, true);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Final 0+15 total=15", "Buf 0+15"}));

    // Init doesn't touch the recorded list, so it is emptied by hand between the two runs.
    hash.calls.clear();
    hash.Init(digest_.data());
    // 48 is exactly three blocks, which leaves an empty tail; the final call must still come, with
    // size 0 at offset 48.
    hash.HashBuf(data_.data(), 48, true);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Buf 0+48", "Final 48+0 total=48", "Buf 48+0"}));
}

TEST_F(AHashFeedTest, EmptyFinalCallStillEndsTheHash)
{
    TRecordingHash hash;
    hash.base = data_.data();
    hash.Init(digest_.data());
    hash.HashBuf(data_.data(), 0, true);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Final 0+0 total=0", "Buf 0+0"}));
}

TEST_F(AHashFeedTest, PartialNonFinalBufferProcessesWholeBlocksCountsAllThenThrows)
{
    TRecordingHash hash(16);
    hash.base = data_.data();
    hash.Init(digest_.data());
    // 40 is 2 * 16 + 8: 32 bytes are processed and the remaining 8 are refused, yet all 40 are
    // counted before the exception.
    EXPECT_THROW_MSG(hash.HashBuf(data_.data(), 40, false), EHashError,
                     "Non final buffer must be multiple of block size");
    EXPECT_EQ(hash.TotalSize(), 40);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0", "Buf 0+32"}));

    // Caught by hand because the error code is wanted here. The 5 bytes hold no whole block but
    // still raise the count from 40 to 45, so a refused call doesn't reset it.
    try {
        hash.HashBuf(data_.data(), 5, false);
        ADD_FAILURE() << "no EHashError";
    } catch (const EHashError& error) {
        EXPECT_EQ(error.ErrorCode(), 4);
    }
    EXPECT_EQ(hash.TotalSize(), 45);
}

TEST_F(AHashFeedTest, NegativeSizeIsRefusedBeforeAnythingIsCounted)
{
    TRecordingHash hash;
    hash.base = data_.data();
    hash.Init(digest_.data());
    // The final flag lifts the whole-block rule, but it must not let a negative size through, so
    // both values are tried.
    for (const bool finalBuf : {false, true}) {
        try {
            hash.HashBuf(data_.data(), -1, finalBuf);
            ADD_FAILURE() << "no EHashError, final " << finalBuf;
        } catch (const EHashError& error) {
            EXPECT_EQ(error.ErrorCode(), 4);
            EXPECT_EQ(std::string(error.what()), "Invalid buffer size");
        }
    }
    EXPECT_EQ(hash.TotalSize(), 0);
    EXPECT_EQ(hash.calls, (TCalls{"Init key=0"}));
}

// ---- Hexadecimal text ----------------------------------------------------------------

struct THexCase {
    std::vector<std::uint8_t> bytes;
    const char* hex;
};

void PrintTo(const THexCase& c, std::ostream* os)
{
    *os << c.bytes.size() << " bytes -> \"" << c.hex << "\"";
}

class DigestToHexTest : public ::testing::TestWithParam<THexCase> {};

TEST_P(DigestToHexTest, TwoLowercaseDigitsPerByteHighFirst)
{
    // The empty case passes whatever data() gives for an empty vector, possibly null, together
    // with a count of 0.
    const auto& bytes = GetParam().bytes;
    EXPECT_EQ(DigestToHex(bytes.data(), static_cast<std::int32_t>(bytes.size())), GetParam().hex);
}

// The pair 0x0a, 0xa0 fixes both the leading zero and the digit order: low digit first would give
// "a00a", and dropped zeros "aa0".
INSTANTIATE_TEST_SUITE_P(
    Bytes, DigestToHexTest,
    ::testing::Values(THexCase{{}, ""}, THexCase{{0x3f}, "3f"}, THexCase{{0x00, 0xff}, "00ff"},
                      THexCase{{0x0a, 0xa0}, "0aa0"},
                      THexCase{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
                      THexCase{{0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}, "fedcba9876543210"}));

TEST(DigestToHexTest, NonPositiveCountGivesEmptyText)
{
    const std::uint8_t byte = 0x3f;
    EXPECT_EQ(DigestToHex(&byte, 0), "");
    EXPECT_EQ(DigestToHex(&byte, -5), "");
}

TEST(SHA256DigestToHexTest, CoversExactly32Bytes)
{
    // One byte more than a digest has. Byte 31 is 31 * 8 + 1 = 249, the closing "f9"; byte 32
    // wraps from 257 to 1 and would add "01" if it were read.
    std::array<std::uint8_t, 33> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 8 + 1); // byte 32 must not show
    EXPECT_EQ(SHA256DigestToHex(bytes.data()),
              "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
}

} // namespace
} // namespace zpack
