// SHA-256 compression with the processor's SHA-256 instructions.
//
// sha256rnds2 runs two rounds on the state split into the word quads {A, B, E, F} and
// {C, D, G, H} (highest lane first); sha256msg1 and sha256msg2 compute four schedule
// words at a time. The state is turned into that split once per call, not per block.
//
// This file is compiled for the SHA instructions and SSE4.1 and uses only the compiler's
// intrinsics and its own internal helpers (see Sha256CompressAvx2.cpp for why).
#include "hash/Sha256Compress.h"
#include "hash/Sha256Constants.h"

#include <immintrin.h>

namespace zpack {

namespace {

// Four rounds from four schedule words w, for the group of constants starting at round.
// On return abef and cdgh hold the state four rounds on.
inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int round)
{
    __m128i wk = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + round)));
    // After two rounds the old {A, B, E, F} is the new {C, D, G, H}, so the two
    // registers swap roles instead of moving.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E); // the upper two words down
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// W[t..t+3] from x0..x3 = W[t-16..t-1]: msg1 adds sigma0(W[t-15+i]) to W[t-16+i], then
// W[t-7+i] is added, and msg2 adds the sigma-1 terms, the later two from the earlier two.
inline __m128i NextWords(__m128i x0, __m128i x1, __m128i x2, __m128i x3)
{
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(x0, x1), _mm_alignr_epi8(x3, x2, 4));
    return _mm_sha256msg2_epu32(partial, x3);
}

} // namespace

void Sha256CompressShaNi(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount)
{
    if (blockCount == 0)
        return;
    const __m128i byteSwap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);

    // Lanes, lowest first: {a, b, c, d} and {e, f, g, h} become {f, e, b, a} and {h, g, d, c}.
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

    for (; blockCount > 0; --blockCount, data += 64) {
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        const auto* words = reinterpret_cast<const __m128i*>(data);
        __m128i x0 = _mm_shuffle_epi8(_mm_loadu_si128(words + 0), byteSwap);
        __m128i x1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), byteSwap);
        __m128i x2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), byteSwap);
        __m128i x3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), byteSwap);
        FourRounds(abef, cdgh, x0, 0);
        FourRounds(abef, cdgh, x1, 4);
        FourRounds(abef, cdgh, x2, 8);
        FourRounds(abef, cdgh, x3, 12);
#pragma GCC unroll 12
        for (int round = 16; round < 64; round += 4) {
            const __m128i next = NextWords(x0, x1, x2, x3);
            x0 = x1;
            x1 = x2;
            x2 = x3;
            x3 = next;
            FourRounds(abef, cdgh, next, round);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Back to {a, b, c, d} and {e, f, g, h}, by way of {a, b, e, f} and {g, h, c, d}.
    const __m128i abefInOrder = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abefInOrder, ghcd, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abefInOrder, 8));
}

} // namespace zpack
