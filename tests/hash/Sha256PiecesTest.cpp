// SHA-256 over bytes that arrive in pieces, on the caller's thread and on a thread of its
// own: any cut of the message gives sha256sum's digest, message after message.
#include "hash/Sha256Incremental.h"
#include "hash/Sha256Pipeline.h"

#include "HashTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace zpack {
namespace {

// Piece sizes, taken in turn until the message is used up.
struct TCut {
    const char* Name;
    std::vector<std::size_t> Pieces;
};

const TCut kCuts[] = {
    {"Whole", {1u << 30}},
    {"OneByteEach", {1}},
    {"AroundABlock", {63, 64, 65, 1, 127}},
    {"ReaderBuffers", {256 * 1024}},
    {"MixedWithEmpty", {0, 70000, 3, 0, 262144, 64}},
};

template <typename TDigest>
std::string Digest(TDigest& digest, const std::string& message, const std::vector<std::size_t>& pieces)
{
    digest.Restart();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    std::size_t at = 0;
    for (std::size_t i = 0; at < message.size(); ++i) {
        const std::size_t count = std::min(pieces[i % pieces.size()], message.size() - at);
        digest.Update(bytes + at, count);
        at += count;
    }
    std::string hex = digest.FinishUpperHex();
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
    return hex;
}

TEST(Sha256Pieces, AnyCutGivesTheDigestOfSha256sumOnBothThreads)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    test::TTestDir dir;
    // Several messages through the same objects: Restart() leaves nothing of the last one.
    const std::vector<std::string> messages = {"", "abc", test::RandomBytes(1000, 1),
                                               test::RandomBytes((1 << 20) + 17, 2)};
    std::vector<std::string> expected;
    for (std::size_t m = 0; m < messages.size(); ++m) {
        const std::string path = dir / ("m" + std::to_string(m));
        test::WriteFile(path, messages[m]);
        expected.push_back(test::Sha256Sum(path));
    }
    TSHA256Incremental here;
    TSHA256Pipeline pipeline;
    std::optional<TSHA256Pipeline> withoutThread; // made where no thread can be had
    {
        const test::TNoWorkerThreads noThreads;
        withoutThread.emplace();
    }
    for (const TCut& cut : kCuts) {
        for (std::size_t m = 0; m < messages.size(); ++m) {
            if (cut.Pieces == std::vector<std::size_t>{1} && messages[m].size() > 100000)
                continue; // a million calls teach nothing the short messages do not
            EXPECT_EQ(Digest(here, messages[m], cut.Pieces), expected[m]) << cut.Name << ", message " << m;
            EXPECT_EQ(Digest(pipeline, messages[m], cut.Pieces), expected[m]) << cut.Name << ", message " << m;
            EXPECT_EQ(Digest(*withoutThread, messages[m], cut.Pieces), expected[m])
                << cut.Name << ", message " << m << ", no thread";
        }
    }
}

// Left with pieces still queued (a cancelled check): the thread is joined, nothing hangs.
TEST(Sha256Pieces, APipelineLeftMidMessageEndsCleanly)
{
    const int before = test::RunningThreads();
    {
        const std::string message = test::RandomBytes(4 << 20, 3);
        TSHA256Pipeline pipeline;
        EXPECT_EQ(test::RunningThreads(), before + 1);
        for (std::size_t at = 0; at < message.size(); at += 65536)
            pipeline.Update(reinterpret_cast<const std::uint8_t*>(message.data()) + at, 65536);
    }
    EXPECT_EQ(test::RunningThreads(), before);
}

} // namespace
} // namespace zpack
