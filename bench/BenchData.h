// Deterministic benchmark data: the same bytes on every machine and every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zpack::bench {

// A small fast generator (SplitMix64): the data only has to look random to a compressor.
class TSplitMix64 {
public:
    explicit TSplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0..bound-1.
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

private:
    std::uint64_t state_;
};

// Fills count bytes that no compressor can shrink, like the JPEG data of a scanned page.
void FillIncompressible(std::uint8_t* out, std::size_t count, TSplitMix64& random);
std::vector<std::uint8_t> IncompressibleBytes(std::size_t count, std::uint64_t seed);

// Russian and English office prose with numbers, compressing about 3 to 4:1 like real text.
void FillText(std::uint8_t* out, std::size_t count, TSplitMix64& random);
std::vector<std::uint8_t> TextBytes(std::size_t count, std::uint64_t seed);

// A request file in the manner of an Excel 97-2003 workbook: a compound-file header, then
// records of cell numbers, short strings and zero padding, compressing about 3:1.
std::vector<std::uint8_t> SpreadsheetBytes(std::size_t count, std::uint64_t seed);

} // namespace zpack::bench
