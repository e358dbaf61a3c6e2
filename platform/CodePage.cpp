/*
 * Converts text between UTF-8 and CP866 and holds the small UTF-8 helpers this needs. Towards
 * CP866, NextCodePoint decodes one character and advances the caller's index, then OemByteOf
 * searches the table for its code; a decoding failure travels on as -1 and ends as a question
 * mark. Back from CP866, the same table is indexed directly and AppendUtf8 encodes the result.
 * Nothing here keeps state between calls.
 */
#include "platform/CodePage.h"

#include <array>
#include <cstdint>

namespace zpack {

namespace {

// Unicode code points of the CP866 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp866High = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

} // namespace

std::string HexByte(unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Every failure path moves i by exactly one, so a loop over the text ends, and decoding resumes at
// the very next byte, which may begin a valid character.
long NextCodePoint(const std::string& text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    long code = 0;
    long minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1; code = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2; code = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3; code = lead & 0x07; minimum = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // The last continuation byte must lie inside the text: a lone 0xC3 at the end makes i + 1
    // equal the size and is malformed.
    if (i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), surrogates and values
    // past the Unicode range.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return -1;
    }
    // D0 96 gives (0x10 << 6) | 0x16 = 0x416, and i moves by 2.
    i += static_cast<std::size_t>(extra) + 1;
    return code;
}

int OemByteOf(long codePoint)
{
    if (codePoint >= 0 && codePoint < 0x80)
        return static_cast<int>(codePoint);
    // A -1 from the decoder gets here too and matches no entry; 0x416 is found at index 6 and
    // gives 0x86.
    for (std::size_t b = 0; b < kCp866High.size(); ++b) {
        if (kCp866High[b] == codePoint)
            return static_cast<int>(0x80 + b);
    }
    return -1;
}

namespace {

char OemByte(long code)
{
    const int byte = OemByteOf(code);
    return byte < 0 ? '?' : static_cast<char>(byte);
}

} // namespace

std::string AnsiToOem(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    // No increment in the loop header: NextCodePoint moves i itself.
    for (std::size_t i = 0; i < text.size();)
        result += OemByte(NextCodePoint(text, i));
    return result;
}

void AppendUtf8(std::string& text, long codePoint)
{
    const auto c = static_cast<unsigned long>(codePoint);
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes: 0x2591 becomes E2 96 91.
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string OemToAnsi(const std::string& text)
{
    std::string result;
    // Two bytes fit each Cyrillic letter; box-drawing characters take three, and the string then
    // grows by itself.
    result.reserve(text.size() * 2);
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would index outside the table.
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(result, byte < 0x80 ? static_cast<long>(byte) : static_cast<long>(kCp866High[byte - 0x80]));
    }
    return result;
}

std::string AnsiToUtf8(const std::string& text)
{
    return text;
}

std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        NextCodePoint(text, i);
    return count;
}

} // namespace zpack
