// The OEM name conversion: never fails, one output byte per input character (as
// CharacterCount counts them), and for valid UTF-8 each byte is the one glibc's iconv gives
// for that character in CP866, or "?" where iconv has none. Inputs are raw bytes (malformed
// UTF-8 included) or, when the first byte is odd, UTF-16 code units turned into UTF-8.
#include "platform/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// An iconv descriptor for the life of the program.
iconv_t Open(const char* to, const char* from)
{
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        std::abort();
    return cd;
}

// Converts all of input; false when iconv refuses any of it.
bool Convert(iconv_t cd, const std::string& input, std::string& output)
{
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> in(input.begin(), input.end());
    output.assign(input.size() * 4 + 8, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return false;
    output.resize(output.size() - outLeft);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const iconv_t toUtf32 = Open("UTF-32LE", "UTF-8");
    static const iconv_t toCp866 = Open("CP866", "UTF-32LE");
    static const iconv_t fromUtf16 = Open("UTF-8", "UTF-16LE");

    // Random bytes seldom spell the characters of the code page's upper half, so half of the
    // inputs are taken as UTF-16 code units: every two bytes one character of the BMP.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1) != 0) {
        std::string utf8;
        if (!Convert(fromUtf16, text.substr(1, (size - 1) / 2 * 2), utf8))
            return 0; // a lone surrogate
        text = utf8;
    }
    const std::string oem = zpack::AnsiToOem(text);
    if (oem.size() != zpack::CharacterCount(text))
        std::abort();

    std::string utf32;
    if (!Convert(toUtf32, text, utf32))
        return 0; // not valid UTF-8: only the count above is defined
    if (utf32.size() / 4 != oem.size())
        std::abort();
    for (std::size_t i = 0; i < oem.size(); ++i) {
        std::string byte;
        const char expected = Convert(toCp866, utf32.substr(i * 4, 4), byte) && byte.size() == 1 ? byte[0] : '?';
        if (oem[i] != expected)
            std::abort();
    }
    return 0;
}
