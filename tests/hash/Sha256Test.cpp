// TSHA256Hash fed from memory: the standard's examples, every padding case against
// Python's hashlib, the state kept in the caller's buffer and reuse of one object.
#include "hash/HashEngine.h"

#include "HashTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zpack {
namespace {

using test::Sha256Hex;
using test::TSha256Digest;

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr const char* kTwoBlockDigest = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
constexpr const char* kMillionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// ---- The examples of FIPS 180-4 ------------------------------------------------------

TEST(Sha256Test, StandardExamples)
{
    EXPECT_EQ(Sha256Hex(""), kEmptyDigest);
    EXPECT_EQ(Sha256Hex("abc"), kAbcDigest);
    EXPECT_EQ(Sha256Hex(kTwoBlockMessage), kTwoBlockDigest);
}

// One million "a" fed as non-final pieces of pieceSize bytes and a final rest.
struct TChunkCase {
    std::int32_t pieceSize;
};

void PrintTo(const TChunkCase& c, std::ostream* os)
{
    *os << "pieces of " << c.pieceSize;
}

class Sha256MillionATest : public ::testing::TestWithParam<TChunkCase> {};

TEST_P(Sha256MillionATest, AnySplitIntoWholeBlocksGivesTheStandardDigest)
{
    const std::string message(1'000'000, 'a');
    const std::int32_t total = static_cast<std::int32_t>(message.size());
    const std::int32_t piece = GetParam().pieceSize;
    TSha256Digest digest{};
    TSHA256Hash hash;
    hash.Init(digest.data());
    std::int32_t done = 0;
    while (piece > 0 && total - done > piece) {
        hash.HashBuf(message.data() + done, piece, false);
        done += piece;
    }
    hash.HashBuf(message.data() + done, total - done, true);
    EXPECT_EQ(hash.TotalSize(), 1'000'000);
    EXPECT_EQ(SHA256DigestToHex(digest.data()), kMillionADigest);
}

// 0: the whole message in one final call. 15625 x 64 is exactly one million, so pieces
// of 64 end with an empty final call.
INSTANTIATE_TEST_SUITE_P(Splits, Sha256MillionATest,
                         ::testing::Values(TChunkCase{0}, TChunkCase{64}, TChunkCase{128}, TChunkCase{8192},
                                           TChunkCase{12288}, TChunkCase{999'936}));

// ---- Every padding case against an independent implementation ----------------------

TEST(Sha256Test, EveryLengthUpTo300AgreesWithPythonHashlib)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    test::TTestDir dir;
    const std::string data = test::RandomBytes(300, 7);
    test::WriteFile(dir / "data.bin", data);
    std::string expected;
    ASSERT_EQ(test::RunCommand("python3 -c " +
                                   test::ShellQuote("import hashlib,sys\n"
                                                    "d=open(sys.argv[1],'rb').read()\n"
                                                    "for n in range(len(d)+1): print(hashlib.sha256(d[:n]).hexdigest())") +
                                   " " + test::ShellQuote(dir / "data.bin"),
                               &expected, false),
              0);
    std::istringstream lines(expected);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        std::string want;
        ASSERT_TRUE(std::getline(lines, want)) << "hashlib printed too few lines";
        const std::string prefix = data.substr(0, length);
        EXPECT_EQ(Sha256Hex(prefix), want) << "length " << length << ", one final call";

        // The same bytes as whole blocks first and the rest in the final call.
        TSha256Digest digest{};
        TSHA256Hash hash;
        hash.Init(digest.data());
        const auto whole = static_cast<std::int32_t>(length / 64 * 64);
        hash.HashBuf(prefix.data(), whole, false);
        hash.HashBuf(prefix.data() + whole, static_cast<std::int32_t>(length) - whole, true);
        EXPECT_EQ(SHA256DigestToHex(digest.data()), want) << "length " << length << ", blocks then rest";
    }
}

// ---- The caller's buffer ------------------------------------------------------------

std::vector<std::uint32_t> StateWords(const TSha256Digest& digest)
{
    std::vector<std::uint32_t> words(8);
    std::memcpy(words.data(), digest.data(), digest.size());
    return words;
}

TEST(Sha256Test, BufferHoldsHostOrderStateUntilTheFinalCall)
{
    TSha256Digest digest;
    digest.fill(0xcc);
    TSHA256Hash hash;
    EXPECT_EQ(hash.DigestSize(), 32);
    EXPECT_EQ(hash.BlockSize(), 64);
    hash.Init(digest.data(), "ignored key", 11);
    EXPECT_EQ(StateWords(digest), (std::vector<std::uint32_t>{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}));

    // The one block of "abc", padded by hand: after it the state words are the digest
    // words, still in host order.
    std::uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24; // the length in bits
    hash.HashBuf(block, 64, false);
    EXPECT_EQ(StateWords(digest), (std::vector<std::uint32_t>{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                                              0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad}));
}

TEST(Sha256Test, KeyIsIgnored)
{
    TSha256Digest digest{};
    TSHA256Hash hash;
    hash.Init(digest.data(), "key", 3);
    hash.HashBuf("abc", 3, true);
    EXPECT_EQ(SHA256DigestToHex(digest.data()), kAbcDigest);
}

TEST(Sha256Test, PartialNonFinalBufferThrowsAfterTheFirstBlock)
{
    const std::string data = test::RandomBytes(100, 3);
    TSha256Digest digest{};
    TSHA256Hash hash;
    hash.Init(digest.data());
    EXPECT_THROW_MSG(hash.HashBuf(data.data(), 100, false), EHashError,
                     "Non final buffer must be multiple of block size");
    EXPECT_EQ(hash.TotalSize(), 100);

    // The state is that of the first 64 bytes alone.
    TSha256Digest reference{};
    TSHA256Hash other;
    other.Init(reference.data());
    const TSha256Digest initial = reference;
    other.HashBuf(data.data(), 64, false);
    EXPECT_NE(reference, initial);
    EXPECT_EQ(digest, reference);
}

TEST(Sha256Test, OneObjectHashesSeveralInputsEachAfterInit)
{
    TSha256Digest digest{};
    TSHA256Hash hash;
    hash.Init(digest.data());
    hash.HashBuf("abc", 3, true);
    EXPECT_EQ(SHA256DigestToHex(digest.data()), kAbcDigest);

    hash.Init(digest.data());
    hash.HashBuf(kTwoBlockMessage, static_cast<std::int32_t>(std::strlen(kTwoBlockMessage)), true);
    EXPECT_EQ(SHA256DigestToHex(digest.data()), kTwoBlockDigest);
    EXPECT_EQ(hash.TotalSize(), 56);

    // A failed feed leaves the object usable after a new Init, with a new buffer too.
    EXPECT_THROW(hash.HashBuf("abc", 3, false), EHashError);
    TSha256Digest second{};
    hash.Init(second.data());
    hash.HashBuf(nullptr, 0, true);
    EXPECT_EQ(SHA256DigestToHex(second.data()), kEmptyDigest);
    EXPECT_EQ(SHA256DigestToHex(digest.data()), kTwoBlockDigest) << "the old buffer was written after Init";
}

// The digest buffer needs no alignment: it may start at any byte.
TEST(Sha256Test, UnalignedBufferAndData)
{
    std::array<std::uint8_t, 40> storage{};
    std::vector<char> data(1 + 200);
    const std::string message = test::RandomBytes(200, 11);
    std::copy(message.begin(), message.end(), data.begin() + 1);
    for (std::size_t shift = 1; shift < 8; ++shift) {
        TSHA256Hash hash;
        hash.Init(storage.data() + shift);
        hash.HashBuf(data.data() + 1, 128, false);
        hash.HashBuf(data.data() + 129, 72, true);
        EXPECT_EQ(SHA256DigestToHex(storage.data() + shift), Sha256Hex(message)) << "shift " << shift;
    }
}

} // namespace
} // namespace zpack
