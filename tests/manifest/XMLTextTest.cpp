// The text rules of manifest values, checked against Python's own UTF-8 decoder.
#include "manifest/FileList.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zpack {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TTestDir;
using test::WriteFile;

struct TIntegerCase {
    const char* Text;
    std::int64_t Value;
};

// The quotes make empty text and leading or trailing spaces visible in the test output.
void PrintTo(const TIntegerCase& c, std::ostream* os)
{
    *os << '"' << c.Text << '"';
}

// A leading plus and leading zeros are accepted, "-0" reads as plain 0, and both ends of the
// 64-bit range must convert without overflow.
constexpr TIntegerCase kIntegerCases[] = {
    {"0", 0},
    {"-1", -1},
    {"+5", 5},
    {"007", 7},
    {"-0", 0},
    {"4294967296", 4294967296},
    {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
};

class XMLTextToInt64Test : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(XMLTextToInt64Test, ReadsDecimalText)
{
    EXPECT_EQ(XMLTextToInt64(GetParam().Text), GetParam().Value);
}

// No name function is given, so GoogleTest numbers these cases by position; texts such as "+5"
// could not serve as test names.
INSTANTIATE_TEST_SUITE_P(Valid, XMLTextToInt64Test, ::testing::ValuesIn(kIntegerCases));

class XMLTextToInt64BadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(XMLTextToInt64BadTest, RaisesAConversionError)
{
    // The copy into a std::string is needed for the concatenation in the expected message, since
    // two char pointers cannot be added.
    const std::string text = GetParam();
    EXPECT_THROW_MSG(XMLTextToInt64(text), EConvertError, "'" + text + "' is not a valid integer value");
}

// Spaces are not trimmed, and a valid start such as "12" in "12abc" is not enough. The two
// 19-digit values lie one step outside the 64-bit range and must raise the error instead of
// wrapping or being clamped.
INSTANTIATE_TEST_SUITE_P(Invalid, XMLTextToInt64BadTest,
                         ::testing::Values("", " 1", "1 ", "+", "-", "+-1", "--1", "1.0", "1e3", "0x10", "abc",
                                           "12abc", "9223372036854775808", "-9223372036854775809",
                                           "99999999999999999999", "\xEF\xBC\x91" /* fullwidth 1 */));

struct TTextCase {
    const char* Label;
    // A std::string keeps the zero byte of the Nul case, which a char pointer would treat as the
    // end.
    std::string Text;
    const char* Fault; // "" for a valid text
};

void PrintTo(const TTextCase& c, std::ostream* os)
{
    *os << c.Label;
}

// Offsets count bytes and name the first byte of the faulty sequence: after the two-byte letter Я
// the forbidden character is at 2, and in "ab\xD0" the cut-off lead byte is also at 2. Literals
// such as "\xD0" "a" are split because the letter a would otherwise be read as a further hex digit
// of the escape.
const TTextCase kTextCases[] = {
    {"Empty", "", ""},
    {"Ascii", "plain name.xls", ""},
    {"TabLineFeedReturn", "\t\n\r", ""},
    {"Cyrillic", "Заявка", ""},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", ""},
    {"FirstAfterSurrogates", "\xEE\x80\x80", ""},
    {"ReplacementCharacter", "\xEF\xBF\xBD", ""},
    {"Emoji", "\xF0\x9F\x98\x80", ""},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", ""},
    {"Nul", std::string("\0", 1), "character U+0000 at offset 0 is not allowed in XML"},
    {"Escape", "ab\x1B", "character U+001B at offset 2 is not allowed in XML"},
    {"UnitSeparator", "\x1F", "character U+001F at offset 0 is not allowed in XML"},
    {"NonCharacterFFFE", "\xEF\xBF\xBE", "character U+FFFE at offset 0 is not allowed in XML"},
    {"NonCharacterFFFF", "Я\xEF\xBF\xBF", "character U+FFFF at offset 2 is not allowed in XML"},
    {"LoneContinuation", "\x80", "invalid UTF-8 sequence at offset 0"},
    {"ByteFF", "a\xFF", "invalid UTF-8 sequence at offset 1"},
    {"OverlongSlash", "\xC0\xAF", "invalid UTF-8 sequence at offset 0"},
    {"OverlongC1", "\xC1\xBF", "invalid UTF-8 sequence at offset 0"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", "invalid UTF-8 sequence at offset 0"},
    {"OverlongFourBytes", "\xF0\x80\x80\xAF", "invalid UTF-8 sequence at offset 0"},
    {"HighSurrogate", "\xED\xA0\x80", "invalid UTF-8 sequence at offset 0"},
    {"LowSurrogate", "\xED\xBF\xBF", "invalid UTF-8 sequence at offset 0"},
    {"BeyondLastCodePoint", "\xF4\x90\x80\x80", "invalid UTF-8 sequence at offset 0"},
    {"LeadF5", "\xF5\x80\x80\x80", "invalid UTF-8 sequence at offset 0"},
    {"CutShortAtEnd", "ab\xD0", "invalid UTF-8 sequence at offset 2"},
    {"CutShortThreeBytes", "\xE2\x82", "invalid UTF-8 sequence at offset 0"},
    {"BadContinuation", "\xD0" "a", "invalid UTF-8 sequence at offset 0"},
    {"BadThirdByte", "\xE2\x82" "a", "invalid UTF-8 sequence at offset 0"},
};

// Python's strict UTF-8 decoder and the XML 1.0 Char production, applied to the file's bytes:
// prints "ok" or "bad".
constexpr const char* kOracle = R"PY(
import sys
data = open(sys.argv[1], 'rb').read()
try:
    text = data.decode('utf-8')
except UnicodeDecodeError:
    print('bad'); sys.exit(0)
def allowed(c):
    c = ord(c)
    return c in (9, 10, 13) or 0x20 <= c <= 0xD7FF or 0xE000 <= c <= 0xFFFD or 0x10000 <= c <= 0x10FFFF
print('ok' if all(allowed(c) for c in text) else 'bad')
)PY";

class XMLTextFaultTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(XMLTextFaultTest, FindsWhatXMLCannotCarry)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    // The exact message is checked only against the table; the Python run below confirms just
    // whether the text is acceptable.
    EXPECT_EQ(FindXMLTextFault(GetParam().Text), GetParam().Fault);

    TTestDir dir;
    // The text goes through a file because a command-line argument cannot contain a zero byte.
    WriteFile(dir / "text.bin", GetParam().Text);
    std::string verdict;
    // The script exits with 0 for "bad" as well as for "ok", so any other status means that the
    // check itself did not run properly.
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(kOracle) + " " + ShellQuote(dir / "text.bin"), &verdict), 0)
        << verdict;
    // An empty Fault marks a valid text. The newline is the one Python's print adds.
    EXPECT_EQ(verdict, *GetParam().Fault == '\0' ? "ok\n" : "bad\n");
}

INSTANTIATE_TEST_SUITE_P(Texts, XMLTextFaultTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace zpack
