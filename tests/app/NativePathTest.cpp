// File names carried between Qt and the core byte for byte.
#include "app/NativePath.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>

namespace zpack {
namespace {

// Checks that path bytes survive the trip into a QString and back, whether or not they are valid
// UTF-8. A table of byte strings drives one parameterized test, and each case's flag picks the
// second expectation. Two separate tests cover names that must stay distinct and text that came
// from no path.
struct TBytesCase {
    const char* Label;
    std::string Bytes;
    // Must agree with Bytes: true demands the text QString::fromUtf8 gives, false demands that
    // Qt's own round trip changes the bytes.
    bool Utf8;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
std::ostream& operator<<(std::ostream& out, const TBytesCase& c)
{
    return out << c.Label;
}

class NativePathTest : public ::testing::TestWithParam<TBytesCase> {};

TEST_P(NativePathTest, ComesBackByteForByte)
{
    const TBytesCase& c = GetParam();
    const QString text = FromNativePath(c.Bytes);
    EXPECT_EQ(ToNativePath(text), c.Bytes);
    if (c.Utf8) {
        // Text is text: the same QString as Qt's own decoding gives.
        EXPECT_EQ(text, QString::fromUtf8(c.Bytes));
    } else {
        // Qt's own conversion loses such a name: it comes back as another one.
        EXPECT_NE(QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(c.Bytes))).toStdString(), c.Bytes);
        // Checked only here, because valid UTF-8 may itself hold U+FFFD, as
        // ReplacementCharacterItself does.
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    }
}

// Labels become test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, NativePathTest,
    ::testing::Values(TBytesCase{"Empty", "", true}, TBytesCase{"Ascii", "/in/scan 1.pdf", true},
                      TBytesCase{"Cyrillic", "/in/Заявка №5.xls", true},
                      TBytesCase{"FourByteCharacter", "a\xF0\x9F\x98\x80" "b", true},
                      TBytesCase{"ReplacementCharacterItself", "caf\xEF\xBF\xBD", true},
                      TBytesCase{"Latin1Byte", "/in/caf\xE9.xls", false},
                      TBytesCase{"EveryHighByte",
                                 [] {
                                     std::string s;
                                     // The counter is an int because an unsigned char would wrap
                                     // from 0xFF to 0 and never end the loop.
                                     for (int b = 0x80; b <= 0xFF; ++b)
                                         s += static_cast<char>(b);
                                     return s;
                                 }(),
                                 false},
                      TBytesCase{"Overlong", "\xC0\xAF", false}, TBytesCase{"EncodedSurrogate", "\xED\xA0\x80", false},
                      TBytesCase{"BeyondUnicode", "\xF4\x90\x80\x80", false},
                      TBytesCase{"Truncated", "x\xE2\x82", false}, TBytesCase{"LoneContinuation", "\x80x", false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(NativePath, TwoNamesQtWouldMergeStayTwo)
{
    EXPECT_NE(FromNativePath("caf\xE9"), FromNativePath("caf\xEF\xBF\xBD"));
    // Replacing each bad byte with U+FFFD would make these two names equal.
    EXPECT_NE(FromNativePath("caf\xE9"), FromNativePath("caf\xE8"));
}

TEST(NativePath, ASurrogateNoNameGaveBecomesTheReplacementCharacter)
{
    // The "b" keeps the high and low surrogates from forming a valid pair.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC20);
    // The literal is split because "\xBDb" would read as one hex escape.
    EXPECT_EQ(ToNativePath(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

} // namespace
} // namespace zpack
