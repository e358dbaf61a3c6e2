// SHA-256 compression with the message schedule in AVX2 registers and the rounds in BMI2
// scalar code.
//
// The schedule of two consecutive blocks is computed together, one block in each 128-bit
// half of a register, and stored with the round constants already added. The rounds then
// read one word per round from that store. The schedule of the next two blocks is worked
// out between the rounds of the current ones, so the vector units run while the scalar
// rounds wait on their dependency chains.
//
// This file is compiled for AVX2 and BMI2. It uses only its own internal-linkage helpers
// and the compiler's intrinsics, so no inline function built here for those instructions
// can stand in for a portable copy elsewhere in the program.
#include "hash/Sha256Compress.h"
#include "hash/Sha256Constants.h"

#include <immintrin.h>

namespace zpack {

namespace {

// 32-bit words of the schedule store per group of four rounds: four of the first block,
// then four of the second.
constexpr int kGroupWords = 8;
constexpr int kGroups = 16;

// The round constants of group g twice over, so that one addition serves both blocks.
struct alignas(32) TPairedConstants {
    std::uint32_t Words[kGroups * kGroupWords];
};

constexpr TPairedConstants PairConstants()
{
    TPairedConstants paired{};
    for (int i = 0; i < 64; ++i) {
        paired.Words[(i / 4) * kGroupWords + i % 4] = kSha256RoundConstants[i];
        paired.Words[(i / 4) * kGroupWords + 4 + i % 4] = kSha256RoundConstants[i];
    }
    return paired;
}

constexpr TPairedConstants kPairedConstants = PairConstants();

// ---- The schedule, two blocks at a time --------------------------------------------

// AVX2 has no rotation of 32-bit lanes.
template <int N>
inline __m256i RotateRight(__m256i x)
{
    return _mm256_or_si256(_mm256_srli_epi32(x, N), _mm256_slli_epi32(x, 32 - N));
}

inline __m256i SmallSigma0(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(RotateRight<7>(x), RotateRight<18>(x)), _mm256_srli_epi32(x, 3));
}

inline __m256i SmallSigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(RotateRight<17>(x), RotateRight<19>(x)), _mm256_srli_epi32(x, 10));
}

// x0..x3 hold W[t-16..t-1] of both blocks; returns W[t..t+3]. W[t+2] and W[t+3] need
// W[t] and W[t+1], so the sigma-1 term is added in two halves.
inline __m256i NextWords(__m256i x0, __m256i x1, __m256i x2, __m256i x3)
{
    const __m256i w15 = _mm256_alignr_epi8(x1, x0, 4); // W[t-15..t-12]
    const __m256i w7 = _mm256_alignr_epi8(x3, x2, 4);  // W[t-7..t-4]
    __m256i w = _mm256_add_epi32(_mm256_add_epi32(x0, w7), SmallSigma0(w15));
    // sigma1(W[t-2]) and sigma1(W[t-1]) into words t and t+1; the upper two get zeros.
    w = _mm256_add_epi32(w, _mm256_srli_si256(SmallSigma1(x3), 8));
    // Now that W[t] and W[t+1] are final: their sigma-1 into words t+2 and t+3.
    return _mm256_add_epi32(w, _mm256_slli_si256(SmallSigma1(w), 8));
}

// Builds the schedule store of one pair of blocks a group at a time, so that the steps
// can be spread over the rounds of the pair before.
class TPairSchedule {
public:
    void Start(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t* store)
    {
        first_ = first;
        second_ = second;
        store_ = store;
    }

    // Group g (0..15) of the store; groups are done in order.
    void Step(int g)
    {
        // Message words are big-endian.
        const __m256i byteSwap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, //
                                                  3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        __m256i w;
        if (g < 4) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_ + 16 * g));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second_ + 16 * g));
            w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), byteSwap);
        } else {
            w = NextWords(x0_, x1_, x2_, x3_);
        }
        x0_ = x1_;
        x1_ = x2_;
        x2_ = x3_;
        x3_ = w;
        const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairedConstants.Words + kGroupWords * g));
        _mm256_store_si256(reinterpret_cast<__m256i*>(store_ + kGroupWords * g), _mm256_add_epi32(w, k));
    }

private:
    const std::uint8_t* first_ = nullptr;
    const std::uint8_t* second_ = nullptr;
    std::uint32_t* store_ = nullptr;
    __m256i x0_{}, x1_{}, x2_{}, x3_{};
};

// ---- The rounds ----------------------------------------------------------------------

// Written as a shift pair, which the compiler turns into one rorx.
inline std::uint32_t Rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t BigSigma0(std::uint32_t x)
{
    return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22);
}

inline std::uint32_t BigSigma1(std::uint32_t x)
{
    return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25);
}

// Ch(e, f, g) = (e & f) ^ (~e & g); the two terms share no bit, so each is added on its
// own, which shortens the dependency chain. Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, and
// this round's a ^ b is the next round's b ^ c.
#define ZPACK_SHA256_ROUND(a, b, c, d, e, f, g, h, wk)                                       \
    do {                                                                                     \
        h += (wk) + BigSigma1(e) + ((e) & (f)) + (~(e) & (g));                               \
        d += h;                                                                              \
        const std::uint32_t ab = (a) ^ (b);                                                  \
        h += BigSigma0(a) + ((ab & bc) ^ (b));                                               \
        bc = ab;                                                                             \
    } while (false)

#define ZPACK_SHA256_EIGHT(wk)                                                               \
    ZPACK_SHA256_ROUND(a, b, c, d, e, f, g, h, (wk)[0]);                                     \
    ZPACK_SHA256_ROUND(h, a, b, c, d, e, f, g, (wk)[1]);                                     \
    ZPACK_SHA256_ROUND(g, h, a, b, c, d, e, f, (wk)[2]);                                     \
    ZPACK_SHA256_ROUND(f, g, h, a, b, c, d, e, (wk)[3]);                                     \
    ZPACK_SHA256_ROUND(e, f, g, h, a, b, c, d, (wk)[kGroupWords + 0]);                       \
    ZPACK_SHA256_ROUND(d, e, f, g, h, a, b, c, (wk)[kGroupWords + 1]);                       \
    ZPACK_SHA256_ROUND(c, d, e, f, g, h, a, b, (wk)[kGroupWords + 2]);                       \
    ZPACK_SHA256_ROUND(b, c, d, e, f, g, h, a, (wk)[kGroupWords + 3])

// The 64 rounds of one block from its half of a schedule store (half 0 or 4). When
// kScheduleNext is true, eight steps of the next pair's schedule, from firstStep on, are
// done between the groups of eight rounds.
template <bool kScheduleNext>
[[gnu::always_inline]] inline void Rounds(std::uint32_t* state, const std::uint32_t* store, int half,
                                          TPairSchedule& next, int firstStep)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t bc = b ^ c;
    const std::uint32_t* wk = store + half;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i, wk += 2 * kGroupWords) {
        ZPACK_SHA256_EIGHT(wk);
        if constexpr (kScheduleNext)
            next.Step(firstStep + i);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef ZPACK_SHA256_EIGHT
#undef ZPACK_SHA256_ROUND

} // namespace

void Sha256CompressAvx2(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount)
{
    if (blockCount == 0)
        return;
    // Two stores: the rounds read one while the steps fill the other. A lone last block
    // is scheduled as a pair with itself.
    alignas(32) std::uint32_t stores[2][kGroups * kGroupWords];
    TPairSchedule schedule;
    schedule.Start(data, blockCount >= 2 ? data + 64 : data, stores[0]);
    for (int step = 0; step < kGroups; ++step)
        schedule.Step(step);

    int current = 0;
    while (blockCount > 0) {
        const bool pair = blockCount >= 2;
        const std::size_t left = blockCount - (pair ? 2 : 1);
        const std::uint8_t* nextData = data + (pair ? 128 : 64);
        const std::uint32_t* store = stores[current];
        if (left > 0) {
            // Blocks follow, so this was a whole pair.
            schedule.Start(nextData, left >= 2 ? nextData + 64 : nextData, stores[current ^ 1]);
            Rounds<true>(state, store, 0, schedule, 0);
            Rounds<true>(state, store, 4, schedule, kGroups / 2);
        } else {
            Rounds<false>(state, store, 0, schedule, 0);
            if (pair)
                Rounds<false>(state, store, 4, schedule, 0);
        }
        data = nextData;
        blockCount = left;
        current ^= 1;
    }
}

} // namespace zpack
