/*
 * Checks the conversion between UTF-8 and the one-byte code page 866 in both directions. A table
 * of cases drives the encoder, comparing its bytes with the expected ones and its length with
 * CharacterCount, while Python's own codec serves as an independent reference for decoding all 256
 * byte values. Characters the code page lacks and malformed input become question marks.
 */
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace zpack {
namespace {

struct TOemCase {
    const char* Label;
    std::string Utf8;
    std::string Oem;
};

void PrintTo(const TOemCase& c, std::ostream* os)
{
    *os << c.Label;
}

class AnsiToOemTest : public ::testing::TestWithParam<TOemCase> {};

TEST_P(AnsiToOemTest, ConvertsOneBytePerCharacter)
{
    EXPECT_EQ(AnsiToOem(GetParam().Utf8), GetParam().Oem);
    EXPECT_EQ(AnsiToOem(GetParam().Utf8).size(), CharacterCount(GetParam().Utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiToOemTest,
    ::testing::Values(
        TOemCase{"ascii", "report 1.xls", "report 1.xls"},
        TOemCase{"empty", "", ""},
        TOemCase{"capitals", "АБВЯ", "\x80\x81\x82\x9F"},
        TOemCase{"small a-p", "апп", "\xA0\xAF\xAF"},
        TOemCase{"small r-ya", "рся", "\xE0\xE1\xEF"},
        TOemCase{"yo", "Ёё", "\xF0\xF1"},
        TOemCase{"numero sign", "№5", "\xFC" "5"},
        TOemCase{"request name", "Заявка_01.xls", "\x87\xA0\xEF\xA2\xAA\xA0_01.xls"},
        TOemCase{"latin-1 letter missing", "café", "caf?"},
        TOemCase{"cjk missing", "表.xls", "?.xls"},
        TOemCase{"emoji missing", "a😀b", "a?b"},
        TOemCase{"malformed bytes", std::string("a\xFF\xC3" "b"), "a??b"},
        TOemCase{"truncated sequence", std::string("x\xD0"), "x?"},
        TOemCase{"box drawing", "╬", "\xCE"},
        TOemCase{"no-break space", "\xC2\xA0", "\xFF"}));

TEST(AnsiToOem, DoesNotDependOnTheProcessLocale)
{
    const std::string before = AnsiToOem("Счёт №1");
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(AnsiToOem("Счёт №1"), before);
    EXPECT_EQ(before, "\x91\xE7\xF1\xE2 \xFC" "1");
}

TEST(CharacterCount, CountsCodePoints)
{
    EXPECT_EQ(CharacterCount("abc"), 3u);
    EXPECT_EQ(CharacterCount("Яя"), 2u);
    EXPECT_EQ(CharacterCount(std::string(259, 'x')), 259u);
}

TEST(OemToAnsi, DecodesEveryByteAsPythonsCp866AndBack)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    std::string everyByte;
    // The counter is an int because a byte-sized one would wrap before reaching 256 and the loop
    // would not end.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    std::string python;
    ASSERT_EQ(test::RunCommand("python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)).decode(\"cp866\")"
                               ".encode(\"utf-8\"))'",
                               &python, false),
              0);
    EXPECT_EQ(OemToAnsi(everyByte), python);
    // The string starts with a zero byte, so both directions must go by length and not stop at a
    // terminator.
    EXPECT_EQ(AnsiToOem(OemToAnsi(everyByte)), everyByte);
    EXPECT_EQ(OemToAnsi("\x87\xA0\xEF\xA2\xAA\xA0_01.xls"), "Заявка_01.xls");
}

} // namespace
} // namespace zpack
