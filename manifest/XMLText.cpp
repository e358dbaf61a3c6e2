// The text rules of manifest values: integers as decimal text, and what XML 1.0 can carry.
#include "manifest/FileList.h"

#include <charconv>
#include <cstdio>

namespace zpack {

// Converts the whole text or throws EConvertError. from_chars skips no blanks, so an empty text, "
// 5" and "5 " all fail, while "-7", "+7" and "007" pass.
std::int64_t XMLTextToInt64(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes "-" but not "+"; "+-1" must stay invalid.
    if (first != last && *first == '+' && last - first > 1 && first[1] >= '0' && first[1] <= '9')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // A value beyond 64 bits sets error. An end short of last means characters were left over:
    // "12x" would otherwise pass as 12.
    if (error != std::errc{} || end != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

namespace {

bool IsXMLChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes one UTF-8 sequence at text[at]: its length, or 0 when it is malformed
// (overlong, surrogate, beyond U+10FFFF, cut short).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80; // bounds of the second byte, narrower for some leads
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 fall to the last branch: they could only encode codes below 0x80, which must take
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // E0 80 to E0 9F would encode codes below U+0800, which fit in two bytes; ED A0 would
        // start the surrogates at U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so byte(1) and the loop below never read past the text.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
        // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes 0x10 << 6 | 0x16
        // = 0x416.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return length;
}

} // namespace

// Stops at the first fault and gives its offset in bytes, not characters; an empty result means no
// fault, also for empty text.
std::string FindXMLTextFault(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t code = 0;
        const std::size_t length = DecodeUtf8(text, at, code);
        if (length == 0)
            return "invalid UTF-8 sequence at offset " + std::to_string(at);
        if (!IsXMLChar(code)) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
            return std::string("character ") + name + " at offset " + std::to_string(at)
                   + " is not allowed in XML";
        }
        at += length;
    }
    return {};
}

} // namespace zpack
