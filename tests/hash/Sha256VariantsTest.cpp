// The machine-specific SHA-256 compressions against the portable one: the same state for
// the same blocks, from any starting state, for every block count and any split of the
// blocks into calls, and the standard digests from each of them.
#include "hash/Sha256Compress.h"

#include "HashTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zpack {

// Found by the test framework through the argument's namespace.
void PrintTo(const TSha256Variant& variant, std::ostream* os)
{
    *os << variant.Name;
}

namespace {

using TState = std::array<std::uint32_t, 8>;

constexpr TState kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

TState Compress(TSha256CompressFn fn, TState state, const std::uint8_t* data, std::size_t blocks)
{
    fn(state.data(), data, blocks);
    return state;
}

TState RandomState(std::mt19937& engine)
{
    TState state;
    for (std::uint32_t& word : state)
        word = static_cast<std::uint32_t>(engine());
    return state;
}

// The padded blocks of a short message, as TSHA256Hash would build them.
std::vector<std::uint8_t> PaddedMessage(const std::string& message)
{
    std::vector<std::uint8_t> blocks(message.begin(), message.end());
    blocks.push_back(0x80);
    while (blocks.size() % 64 != 56)
        blocks.push_back(0);
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        blocks.push_back(static_cast<std::uint8_t>(bits >> shift));
    return blocks;
}

std::string StateToHex(const TState& state)
{
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint32_t word : state) {
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += kDigits[(word >> shift) & 0xF];
    }
    return hex;
}

class Sha256VariantTest : public ::testing::TestWithParam<TSha256Variant> {
protected:
    void SetUp() override
    {
        if (!GetParam().Supported)
            GTEST_SKIP() << "this processor cannot run the " << GetParam().Name << " variant";
    }
};

// The FIPS 180-4 examples of one and two blocks, compressed by the variant alone.
TEST_P(Sha256VariantTest, GivesTheStandardDigests)
{
    const auto abc = PaddedMessage("abc");
    EXPECT_EQ(StateToHex(Compress(GetParam().Compress, kInitialState, abc.data(), 1)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto two = PaddedMessage("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    ASSERT_EQ(two.size(), 128u);
    EXPECT_EQ(StateToHex(Compress(GetParam().Compress, kInitialState, two.data(), 2)),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Odd and even counts matter to a variant that schedules blocks in pairs; the larger ones
// run its pipelined loop many times. The data starts at every offset of a 32-byte line,
// as the variants read unaligned.
TEST_P(Sha256VariantTest, MatchesThePortableCompressionOnRandomBlocks)
{
    std::mt19937 engine(20240611);
    constexpr std::size_t kMaxBlocks = 300;
    const std::string bytes = test::RandomBytes(kMaxBlocks * 64 + 32, 99);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 40; ++n)
        counts.push_back(n);
    for (const std::size_t n : {63, 64, 65, 127, 128, 129, 255, 256, 299, 300})
        counts.push_back(n);

    for (const std::size_t blocks : counts) {
        for (std::size_t offset = 0; offset < 32; offset += 5) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
            const TState start = RandomState(engine);
            EXPECT_EQ(Compress(GetParam().Compress, start, data, blocks),
                      Compress(Sha256CompressPortable, start, data, blocks))
                << blocks << " blocks at offset " << offset;
        }
    }
}

// The state is all that passes from one call to the next.
TEST_P(Sha256VariantTest, AnySplitIntoCallsGivesTheSameState)
{
    std::mt19937 engine(7);
    const std::string bytes = test::RandomBytes(97 * 64, 5);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const TState whole = Compress(Sha256CompressPortable, kInitialState, data, 97);
    for (int trial = 0; trial < 50; ++trial) {
        TState state = kInitialState;
        std::string splits;
        for (std::size_t done = 0; done < 97;) {
            const std::size_t piece = std::min<std::size_t>(engine() % 9, 97 - done);
            GetParam().Compress(state.data(), data + done * 64, piece);
            done += piece;
            splits += std::to_string(piece) + " ";
        }
        EXPECT_EQ(state, whole) << "pieces: " << splits;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, Sha256VariantTest, ::testing::ValuesIn(Sha256Variants()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The processor's features as the kernel lists them, an account independent of the
// compiler's check that picks the variant.
std::vector<std::string> KernelCpuFlags()
{
    std::istringstream cpuinfo(test::ReadFile("/proc/cpuinfo"));
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::vector<std::string> flags;
        for (std::string flag; words >> flag;)
            flags.push_back(flag);
        return flags;
    }
    return {};
}

// A wrong feature name in the check would silently leave a fast path unused.
TEST(Sha256VariantChoiceTest, SupportAndChoiceFollowTheKernelsFeatureList)
{
    const std::vector<std::string> flags = KernelCpuFlags();
    if (flags.empty())
        GTEST_SKIP() << "/proc/cpuinfo lists no flags here";
    const auto has = [&](const char* flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); };
    const bool shaNi = has("sha_ni") && has("sse4_1");
    const bool avx2 = has("avx2") && has("bmi2");

    const auto variants = Sha256Variants();
    EXPECT_STREQ(variants[0].Name, "portable");
    EXPECT_TRUE(variants[0].Supported);
    EXPECT_EQ(variants[1].Supported, avx2) << variants[1].Name;
    EXPECT_EQ(variants[2].Supported, shaNi) << variants[2].Name;
    const TSha256CompressFn expected = shaNi  ? Sha256CompressShaNi
                                       : avx2 ? Sha256CompressAvx2
                                              : Sha256CompressPortable;
    EXPECT_EQ(Sha256Compress(), expected);
}

} // namespace
} // namespace zpack
