/*
 * Turns a seed into reproducible bytes of three kinds: noise, word-like prose and spreadsheet-like
 * records. The functions that return a vector start a generator from the seed, while the two
 * fillers advance the caller's generator, so successive calls continue one sequence. The number
 * and order of draws therefore fix all the bytes that follow, and an added or reordered draw
 * changes the data. Prose takes its words from a vocabulary built once, and the spreadsheet's
 * string records reuse the prose filler.
 */
#include "BenchData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zpack::bench {

namespace {

constexpr std::array<std::string_view, 48> kSyllables = {
    "за", "яв", "ка", "до", "го", "вор", "сум", "ма", "по", "став", "оп", "ла", "та", "срок", "ку", "мент",
    "но", "мер", "да", "под", "пись", "ор", "ни", "ция", "ад", "рес", "счёт", "кон", "тракт", "ус", "лу", "га",
    "re", "quest", "con", "tract", "a", "mount", "de", "liv", "er", "y", "pay", "in", "voice", "to", "tal", "per",
};

// A vocabulary of pseudo-words, a few common ones and a long tail, like office prose.
const std::vector<std::string>& Vocabulary()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> list;
        // A fixed seed of its own keeps the words the same whatever seed the caller uses, and
        // building them takes no draws from the caller's generator.
        TSplitMix64 random(0x5EED);
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            const std::uint32_t syllables = 1 + random.Below(4);
            for (std::uint32_t k = 0; k < syllables; ++k)
                word += kSyllables[random.Below(kSyllables.size())];
            list.push_back(word);
        }
        return list;
    }();
    return words;
}

} // namespace

void FillIncompressible(std::uint8_t* out, std::size_t count, TSplitMix64& random)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t word = random.Next();
        std::memcpy(out + i, &word, 8);
    }
    // A tail of 1 to 7 bytes uses up a whole draw: 20 bytes take three words, the last giving only
    // 4 bytes. Splitting a fill at a size that is not a multiple of 8 thus changes the bytes.
    if (i < count) {
        const std::uint64_t word = random.Next();
        std::memcpy(out + i, &word, count - i);
    }
}

std::vector<std::uint8_t> IncompressibleBytes(std::size_t count, std::uint64_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    TSplitMix64 random(seed);
    FillIncompressible(bytes.data(), count, random);
    return bytes;
}

void FillText(std::uint8_t* out, std::size_t count, TSplitMix64& random)
{
    std::size_t i = 0;
    std::size_t lineLength = 0;
    while (i < count) {
        std::string_view piece;
        char number[16];
        const std::uint32_t pick = random.Below(100);
        if (pick < 8) {
            const int length = std::snprintf(number, sizeof number, "%u", random.Below(1000000));
            piece = std::string_view(number, static_cast<std::size_t>(length));
        } else {
            // Squaring a uniform pick favours the first words, as word frequencies do.
            const auto& words = Vocabulary();
            // u stays below 1, so the index stays below the word count. With 3,000 words, u = 0.5
            // gives index 750, so half the picks fall in the first quarter of the list.
            const double u = static_cast<double>(random.Below(1u << 20)) / (1u << 20);
            piece = words[static_cast<std::size_t>(u * u * static_cast<double>(words.size()))];
        }
        // The last piece is cut to the space left, even in the middle of a two-byte Cyrillic
        // letter, so exactly count bytes are written.
        const std::size_t n = std::min(piece.size(), count - i);
        std::memcpy(out + i, piece.data(), n);
        i += n;
        lineLength += n;
        if (i < count) {
            // lineLength counts bytes of pieces without the separators, and the line breaks after
            // the piece that takes it past 70.
            out[i++] = lineLength > 70 ? '\n' : ' ';
            if (lineLength > 70)
                lineLength = 0;
        }
    }
}

std::vector<std::uint8_t> TextBytes(std::size_t count, std::uint64_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    TSplitMix64 random(seed);
    FillText(bytes.data(), count, random);
    return bytes;
}

std::vector<std::uint8_t> SpreadsheetBytes(std::size_t count, std::uint64_t seed)
{
    std::vector<std::uint8_t> bytes(count, 0);
    TSplitMix64 random(seed);
    // The compound-file signature and a header sector of mostly fixed bytes.
    constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(bytes.data(), kSignature, std::min(count, sizeof kSignature));
    std::size_t i = 512;
    // The largest step below is 63 bytes, so 64 free bytes keep any record inside the buffer. What
    // remains at the end stays zero.
    while (i + 64 <= count) {
        const std::uint32_t kind = random.Below(10);
        if (kind < 5) { // a NUMBER record: type, length, row, column, format, an 8-byte double
            // The length 14 covers what follows the first two fields: 6 bytes of row, column and
            // format, and 8 of the double.
            const std::uint16_t header[5] = {0x0203, 14, static_cast<std::uint16_t>(random.Below(4000)),
                                             static_cast<std::uint16_t>(random.Below(30)), 0x0F};
            std::memcpy(bytes.data() + i, header, sizeof header);
            const double value = static_cast<double>(random.Below(10000000)) / 100.0;
            std::memcpy(bytes.data() + i + sizeof header, &value, sizeof value);
            i += sizeof header + sizeof value;
        } else if (kind < 8) { // a string record with text
            const std::size_t length = 8 + random.Below(40);
            FillText(bytes.data() + i + 4, length, random);
            bytes[i] = 0xFD;
            bytes[i + 2] = static_cast<std::uint8_t>(length);
            i += 4 + length;
        } else { // unused space of a sector
            i += 16 + random.Below(48);
        }
    }
    return bytes;
}

} // namespace zpack::bench
