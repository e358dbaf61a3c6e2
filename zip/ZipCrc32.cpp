#include "zip/ZipCrc32.h"

#include <zlib.h>

#include <immintrin.h>

#include <cstring>

namespace zpack {

namespace {

// Runs the register over count bytes with zlib's crc32, which takes and returns the
// complemented register.
std::uint32_t TableCrc32(std::uint32_t reg, const std::uint8_t* data, std::size_t count)
{
    return ~static_cast<std::uint32_t>(crc32_z(~reg & 0xFFFFFFFFu, data, count));
}

// Below this the folding's set-up costs more than zlib's table loop.
constexpr std::size_t kFoldMinimum = 256;

// Carry-less multiplication folds the data 128 bits at a time: the CRC of a message
// depends only on the message modulo the polynomial P, and a 128-bit piece H:L (H the half
// that comes first) moved N bits on is H * (x^(N+64) mod P) + L * (x^N mod P), which is
// again at most 128 bits wide. The constants are those remainders, bit-reflected into the
// upper half of a 64-bit word like the data, and taken one power lower because the
// reflected product comes out one place short. The folded rest has the same CRC as the
// data it stands for, so zlib's table loop finishes it, with the bytes after it.
struct TFoldConstants {
    std::uint64_t First;  // x^(N+63) mod P, for the first eight bytes of a piece
    std::uint64_t Second; // x^(N-1) mod P, for the second eight
};
constexpr TFoldConstants kFold512 = {0x653d982200000000ull, 0xcad38e8f00000000ull};
constexpr TFoldConstants kFold128 = {0x65673b4600000000ull, 0x9ba54c6f00000000ull};

[[gnu::target("pclmul,sse2")]] inline __m128i Fold(__m128i piece, __m128i constants, __m128i next)
{
    const __m128i first = _mm_clmulepi64_si128(piece, constants, 0x00);
    const __m128i second = _mm_clmulepi64_si128(piece, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// count >= kFoldMinimum.
[[gnu::target("pclmul,sse2")]] std::uint32_t FoldedCrc32(std::uint32_t reg, const std::uint8_t* data,
                                                         std::size_t count)
{
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512.Second), static_cast<long long>(kFold512.First));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFold128.Second), static_cast<long long>(kFold128.First));

    // A starting register is the same as that value XOR-ed into the first four bytes of a
    // message run from 0.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    count -= 64;
    // Four independent chains keep the multiplier busy.
    for (; count >= 64; data += 64, count -= 64) {
        x0 = Fold(x0, by512, load(data));
        x1 = Fold(x1, by512, load(data + 16));
        x2 = Fold(x2, by512, load(data + 32));
        x3 = Fold(x3, by512, load(data + 48));
    }
    __m128i x = Fold(x0, by128, x1);
    x = Fold(x, by128, x2);
    x = Fold(x, by128, x3);
    for (; count >= 16; data += 16, count -= 16)
        x = Fold(x, by128, load(data));

    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return TableCrc32(TableCrc32(0, rest, sizeof rest), data, count);
}

// Every x86-64 processor of the last decade has it; asked all the same, once.
bool HasCarryLessMultiply()
{
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the compiler's own start-up code
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return has;
}

} // namespace

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::int32_t count)
{
    if (count <= 0)
        return reg;
    return UpdateCRC32(reg, buffer, static_cast<std::size_t>(count));
}

std::uint32_t UpdateCRC32(std::uint32_t reg, const void* buffer, std::size_t count)
{
    if (count == 0)
        return reg;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // The copy loops hand over tens of kilobytes at a time, where folding is several times
    // faster than zlib's table loop; short pieces stay with the table.
    if (count >= kFoldMinimum && HasCarryLessMultiply())
        return FoldedCrc32(reg, data, count);
    return TableCrc32(reg, data, count);
}

std::int32_t TZipCRC32Stream::Read(void* buffer, std::int32_t count)
{
    const std::int32_t done = wrapped_.Read(buffer, count);
    register_ = UpdateCRC32(register_, buffer, done);
    return done;
}

std::int32_t TZipCRC32Stream::Write(const void* buffer, std::int32_t count)
{
    const std::int32_t done = wrapped_.Write(buffer, count);
    register_ = UpdateCRC32(register_, buffer, done);
    return done;
}

std::int64_t TZipCRC32Stream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return wrapped_.Seek(offset, origin);
}

std::int64_t TZipCRC32Stream::Size()
{
    return wrapped_.Size();
}

} // namespace zpack
