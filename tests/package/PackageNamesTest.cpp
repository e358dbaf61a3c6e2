// The name the save dialog proposes and the ".zip" rule for a chosen name.
#include "package/PackageNames.h"

#include <gtest/gtest.h>

#include <regex>

namespace zpack {
namespace {

struct TNameCase {
    TLocalDateTime At;
    const char* Name;
};

std::ostream& operator<<(std::ostream& out, const TNameCase& c)
{
    return out << c.Name;
}

class DefaultPackageNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(DefaultPackageNameTest, IsTheLocalTimeInTheFixedLayout)
{
    EXPECT_EQ(DefaultPackageName(GetParam().At), GetParam().Name);
}

// Milliseconds are cut off, not rounded: 23:59:59.999 on 31.12.1999 stays on that day. The year is
// padded to four digits, so 987 becomes 0987. The time uses "#" where a colon would not be allowed
// in a Windows file name.
INSTANTIATE_TEST_SUITE_P(
    Times, DefaultPackageNameTest,
    ::testing::Values(TNameCase{{2014, 1, 3, 9, 5, 7, 0}, "Заявка_03.01.2014 09#05#07.zip"},
                      TNameCase{{1999, 12, 31, 23, 59, 59, 999}, "Заявка_31.12.1999 23#59#59.zip"},
                      TNameCase{{2000, 2, 29, 0, 0, 0, 500}, "Заявка_29.02.2000 00#00#00.zip"},
                      TNameCase{{987, 10, 11, 12, 13, 14, 0}, "Заявка_11.10.0987 12#13#14.zip"}));

TEST(DefaultPackageNameNowTest, HasTheLayoutAndTheCurrentDate)
{
    // The date is read before and after the call, and either may match, so the test also holds
    // when midnight falls in between.
    const TLocalDateTime before = NowLocal();
    const std::string name = DefaultPackageName();
    static const std::regex layout("Заявка_\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d#\\d\\d#\\d\\d\\.zip");
    EXPECT_TRUE(std::regex_match(name, layout)) << name;
    // The offset is counted in bytes: in UTF-8 the six Cyrillic letters take 12 and the underscore
    // one, so the date starts at byte 13. Its ten characters are in the form 03.01.2014.
    const std::string date = name.substr(std::string("Заявка_").size(), 10);
    char expected[16] = {};
    std::snprintf(expected, sizeof expected, "%02d.%02d.%04d", before.Day, before.Month, before.Year);
    const TLocalDateTime after = NowLocal();
    char expectedAfter[16] = {};
    std::snprintf(expectedAfter, sizeof expectedAfter, "%02d.%02d.%04d", after.Day, after.Month, after.Year);
    EXPECT_TRUE(date == expected || date == expectedAfter) << date;
}

struct TExtensionCase {
    const char* Chosen;
    const char* Saved;
};

std::ostream& operator<<(std::ostream& out, const TExtensionCase& c)
{
    return out << '"' << c.Chosen << "\" -> \"" << c.Saved << '"';
}

class PackageExtensionTest : public ::testing::TestWithParam<TExtensionCase> {};

TEST_P(PackageExtensionTest, IsAddedOnlyToANameWithoutOne)
{
    EXPECT_EQ(WithPackageExtension(GetParam().Chosen), GetParam().Saved);
}

// Any extension is kept, in whatever case. Whatever follows the last dot counts as one, so
// "Заявка_03.01.2014 09#05#07" gets no ".zip", and neither does ".hidden". A path ending in a
// slash has an empty last component and comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, PackageExtensionTest,
    ::testing::Values(TExtensionCase{"/home/op/package", "/home/op/package.zip"},
                      TExtensionCase{"/home/op/package.zip", "/home/op/package.zip"},
                      TExtensionCase{"/home/op/package.ZIP", "/home/op/package.ZIP"},
                      TExtensionCase{"/home/op/package.v2", "/home/op/package.v2"},
                      // Dots in the folder do not count, only in the last component.
                      TExtensionCase{"/home/op.d/package", "/home/op.d/package.zip"},
                      TExtensionCase{"/home/op/.hidden", "/home/op/.hidden"},
                      TExtensionCase{"/home/op/пакет", "/home/op/пакет.zip"},
                      TExtensionCase{"/home/op/Заявка_03.01.2014 09#05#07", "/home/op/Заявка_03.01.2014 09#05#07"},
                      TExtensionCase{"package", "package.zip"},
                      TExtensionCase{"/home/op/", "/home/op/"}));

} // namespace
} // namespace zpack
