// Portable SHA-256 compression (FIPS 180-4, section 6.2.2) and the choice of variant.
#include "hash/Sha256Compress.h"
#include "hash/Sha256Constants.h"

#include <bit>
#include <cpuid.h>
#include <cstring>

namespace zpack {

namespace {

constexpr const std::uint32_t (&kK)[64] = kSha256RoundConstants;

// Message words are big-endian whatever the host is.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* p)
{
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap32(word);
    return word;
}

inline std::uint32_t BigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t BigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
inline std::uint32_t SmallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t SmallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
// Ch and Maj in the forms with one operation fewer than the textbook ones.
inline std::uint32_t Choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t Majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

} // namespace

// The schedule lives in a ring of 16 words: round i >= 16 overwrites w[i % 16], which
// round i - 16 was the last to read. Rounds rename the working variables instead of
// moving them, which is why they are spelt out eight at a time.
#define ZPACK_SHA256_ROUND(a, b, c, d, e, f, g, h, i, wi)                          \
    do {                                                                           \
        const std::uint32_t t1 = h + BigSigma1(e) + Choose(e, f, g) + kK[i] + (wi); \
        const std::uint32_t t2 = BigSigma0(a) + Majority(a, b, c);                 \
        d += t1;                                                                   \
        h = t1 + t2;                                                               \
    } while (false)

#define ZPACK_SHA256_LOAD(i) (w[i] = LoadBigEndian32(data + 4 * (i)))

#define ZPACK_SHA256_EXPAND(i)                                                     \
    (w[(i) & 15] += SmallSigma1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + SmallSigma0(w[((i) - 15) & 15]))

#define ZPACK_SHA256_EIGHT(i, W)                                                   \
    ZPACK_SHA256_ROUND(a, b, c, d, e, f, g, h, (i) + 0, W((i) + 0));               \
    ZPACK_SHA256_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1));               \
    ZPACK_SHA256_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2));               \
    ZPACK_SHA256_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3));               \
    ZPACK_SHA256_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4));               \
    ZPACK_SHA256_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5));               \
    ZPACK_SHA256_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6));               \
    ZPACK_SHA256_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))

void Sha256CompressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount)
{
    for (; blockCount > 0; --blockCount, data += 64) {
        std::uint32_t w[16];
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        ZPACK_SHA256_EIGHT(0, ZPACK_SHA256_LOAD);
        ZPACK_SHA256_EIGHT(8, ZPACK_SHA256_LOAD);
        ZPACK_SHA256_EIGHT(16, ZPACK_SHA256_EXPAND);
        ZPACK_SHA256_EIGHT(24, ZPACK_SHA256_EXPAND);
        ZPACK_SHA256_EIGHT(32, ZPACK_SHA256_EXPAND);
        ZPACK_SHA256_EIGHT(40, ZPACK_SHA256_EXPAND);
        ZPACK_SHA256_EIGHT(48, ZPACK_SHA256_EXPAND);
        ZPACK_SHA256_EIGHT(56, ZPACK_SHA256_EXPAND);

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef ZPACK_SHA256_EIGHT
#undef ZPACK_SHA256_EXPAND
#undef ZPACK_SHA256_LOAD
#undef ZPACK_SHA256_ROUND

bool CpuHasAvx2Bmi2()
{
    // The compiler's check of AVX2 includes the operating system's saving of the
    // 256-bit registers. Its start-up code may not have run yet when this is first asked.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool CpuHasShaExtensions()
{
    // Asked of the processor itself (leaf 7, EBX bit 29): not every compiler's
    // __builtin_cpu_supports knows "sha" (clang 14 does not, and the fuzzers use clang).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    // The variant also shuffles with SSE4.1, which every processor with the SHA
    // instructions has; asked all the same.
    __builtin_cpu_init();
    return (ebx & (1u << 29)) != 0 && __builtin_cpu_supports("sse4.1");
}

std::array<TSha256Variant, 3> Sha256Variants()
{
    return {{
        {"portable", Sha256CompressPortable, true},
        {"avx2", Sha256CompressAvx2, CpuHasAvx2Bmi2()},
        {"shani", Sha256CompressShaNi, CpuHasShaExtensions()},
    }};
}

TSha256CompressFn Sha256Compress()
{
    // The SHA instructions are several times faster than any general code, and the
    // AVX2 schedule with BMI2 rounds beats the portable rounds by about half again.
    static const TSha256CompressFn chosen = [] {
        if (CpuHasShaExtensions())
            return Sha256CompressShaNi;
        if (CpuHasAvx2Bmi2())
            return Sha256CompressAvx2;
        return Sha256CompressPortable;
    }();
    return chosen;
}

} // namespace zpack
