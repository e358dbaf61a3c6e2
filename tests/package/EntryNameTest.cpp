// The rule for entry names and the comparison of names as Windows makes it.
#include "package/EntryName.h"

#include <gtest/gtest.h>

#include <string>

namespace zpack {
namespace {

// A row of the two tables below. Fault is compared whole with what EntryNameFault returns, so a
// row pins the wording as well as the verdict.
struct TNameCase {
    const char* Label;
    std::string Name;
    std::string Fault; // empty: the name is accepted
};

std::ostream& operator<<(std::ostream& out, const TNameCase& c)
{
    return out << c.Label;
}

class EntryNameFaultTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(EntryNameFaultTest, GivesTheReasonOrNothing)
{
    const TNameCase& c = GetParam();
    EXPECT_EQ(EntryNameFault(c.Name), c.Fault);
}

// The first constant ends with an opening quote and the second begins with the closing one, so a
// row puts just the character between them: for a star the sum reads символ "*" недопустим в
// именах файлов Windows.
const std::string kCp866Missing = "символа \"";
const std::string kReserved = "\" недопустим в именах файлов Windows";

// Names that come close to a rule without breaking it, so that a check made too broad fails here:
// CONSOLE merely begins with CON, COM10 and LPT0 lie outside the digits 1 to 9, CONIN lacks the $,
// and in report.con the device name stands after the dot.
INSTANTIATE_TEST_SUITE_P(
    Accepted, EntryNameFaultTest,
    ::testing::Values(TNameCase{"Latin", "scan 1.pdf", ""}, TNameCase{"Cyrillic", "Заявка №5 (ёлка).xls", ""},
                      TNameCase{"EqualsSign", "a=b.xls", ""}, TNameCase{"LeadingDot", ".xls", ""},
                      TNameCase{"LeadingSpace", " a.xls", ""}, TNameCase{"DeviceNameInside", "CONSOLE.xls", ""},
                      TNameCase{"NotADevice", "COM10.xls", ""}, TNameCase{"NotTheConsole", "CONIN.xls", ""}, TNameCase{"NoSuchPort", "LPT0.xls", ""},
                      TNameCase{"DeviceAsExtension", "report.con", ""},
                      TNameCase{"PseudographicsAndDegree", "╔═╗ 20°.xls", ""},
                      TNameCase{"MaxLatin", std::string(255, 'a'), ""},
                      TNameCase{"MaxCyrillic510Bytes", [] {
                                    // The letter ж takes two bytes in UTF-8, so 255 of them make
                                    // 510 bytes and the limit has to be counted in characters. The
                                    // loop is needed because the count constructor of std::string
                                    // repeats a single byte.
                                    std::string s;
                                    for (int i = 0; i < 255; ++i)
                                        s += "ж";
                                    return s;
                                }(),
                                ""}),
    [](const auto& info) { return info.param.Label; });

// A name that breaks two rules gets one reason, and the rows pin which: ..\..\evil.xls is refused
// for its backslash. For a device the reason quotes the part before the first dot as written, with
// its case and trailing spaces: Nul.tar.gz gives Nul.
INSTANTIATE_TEST_SUITE_P(
    Refused, EntryNameFaultTest,
    ::testing::Values(
        TNameCase{"Empty", "", "пустое имя"},
        TNameCase{"NotUtf8", "caf\xE9.xls", "имя не в кодировке UTF-8"},
        TNameCase{"TruncatedUtf8", "a\xD0", "имя не в кодировке UTF-8"},
        TNameCase{"Tab", "a\tb.xls", "управляющий символ \\x09 в имени"},
        TNameCase{"NewLine", "a\nb.xls", "управляющий символ \\x0A в имени"},
        TNameCase{"Delete", "a\x7F.xls", "управляющий символ \\x7F в имени"},
        TNameCase{"Backslash", "a\\b.xls", "символ \"\\" + kReserved},
        TNameCase{"PathOutOfTheFolder", "..\\..\\evil.xls", "символ \"\\" + kReserved},
        TNameCase{"TrailingBackslash", "dir\\", "символ \"\\" + kReserved},
        TNameCase{"Slash", "a/b.xls", "символ \"/" + kReserved},
        TNameCase{"Colon", "c:x.xls", "символ \":" + kReserved},
        TNameCase{"Star", "*.xls", "символ \"*" + kReserved},
        TNameCase{"Question", "q?.xls", "символ \"?" + kReserved},
        TNameCase{"Quote", "\"q\".xls", "символ \"\"" + kReserved},
        TNameCase{"Less", "a<b.xls", "символ \"<" + kReserved},
        TNameCase{"Greater", "a>b.xls", "символ \">" + kReserved},
        TNameCase{"Pipe", "a|b.xls", "символ \"|" + kReserved},
        TNameCase{"AccentedLatin", "Résumé.xls", kCp866Missing + "é\" нет в кодовой странице CP866"},
        TNameCase{"TradeMark", "™.xls", kCp866Missing + "™\" нет в кодовой странице CP866"},
        TNameCase{"Ukrainian_i", "інше.xls", kCp866Missing + "і\" нет в кодовой странице CP866"},
        TNameCase{"Emoji", "\xF0\x9F\x98\x80.xls", kCp866Missing + "\xF0\x9F\x98\x80\" нет в кодовой странице CP866"},
        TNameCase{"Console", "CON.xls", "\"CON\" — имя устройства Windows"},
        TNameCase{"ConsoleLowerNoExtension", "con", "\"con\" — имя устройства Windows"},
        TNameCase{"NulTwoExtensions", "Nul.tar.gz", "\"Nul\" — имя устройства Windows"},
        TNameCase{"Printer", "prn.xls", "\"prn\" — имя устройства Windows"},
        TNameCase{"Aux", "AUX.pdf", "\"AUX\" — имя устройства Windows"},
        TNameCase{"Com1", "com1.xls", "\"com1\" — имя устройства Windows"},
        TNameCase{"Com9", "COM9", "\"COM9\" — имя устройства Windows"},
        TNameCase{"Lpt1", "Lpt1.xls", "\"Lpt1\" — имя устройства Windows"},
        TNameCase{"Lpt9", "LPT9.xls", "\"LPT9\" — имя устройства Windows"},
        TNameCase{"DeviceThenSpaces", "con  .xls", "\"con  \" — имя устройства Windows"},
        TNameCase{"ConsoleInput", "CONIN$", "\"CONIN$\" — имя устройства Windows"},
        TNameCase{"ConsoleOutputWithExtension", "conout$.xls", "\"conout$\" — имя устройства Windows"},
        TNameCase{"TrailingSpace", "a.xls ", "имя оканчивается пробелом"},
        TNameCase{"TrailingDot", "a.xls.", "имя оканчивается точкой"},
        TNameCase{"OnlyDots", "..", "имя оканчивается точкой"},
        TNameCase{"TooLong", std::string(256, 'a'), "имя длиннее 255 символов"}),
    [](const auto& info) { return info.param.Label; });

TEST(EntryNameError, NamesTheFileAndTheReason)
{
    // The message wraps the reason from EntryNameFault. For an accepted name the whole result is
    // empty, not a message with an empty reason.
    EXPECT_EQ(EntryNameError("Résumé.xls"),
              "Недопустимое имя файла \"Résumé.xls\": символа \"é\" нет в кодовой странице CP866!");
    EXPECT_EQ(EntryNameError("Заявка.xls"), "");
}

TEST(EntryNameError, ShowsBytesThatAreNotTextAsHex)
{
    // The name is escaped as well as the reason: the lone byte E9 and the line feed both appear as
    // \x and two upper-case digits, so the message stays valid UTF-8 on one line.
    EXPECT_EQ(EntryNameError("caf\xE9.xls"), "Недопустимое имя файла \"caf\\xE9.xls\": имя не в кодировке UTF-8!");
    EXPECT_EQ(EntryNameError("a\nb"), "Недопустимое имя файла \"a\\x0Ab\": управляющий символ \\x0A в имени!");
}

struct TKeyCase {
    const char* Label;
    std::string First;
    std::string Second;
    bool Same;
};

std::ostream& operator<<(std::ostream& out, const TKeyCase& c)
{
    return out << c.Label;
}

class WindowsNameKeyTest : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(WindowsNameKeyTest, EqualExactlyWhenWindowsSeesOneName)
{
    const TKeyCase& c = GetParam();
    EXPECT_EQ(WindowsNameKey(c.First) == WindowsNameKey(c.Second), c.Same);
}

// Lower-case Russian letters lie in CP866 at A0-AF and E0-EF with the pseudographics between them,
// so folding can't be one shift over the upper half: а moves down by 20 hex, р by 50. The
// Pseudographics row guards the gap; ё, є, ї and ў sit in pairs outside both ranges.
INSTANTIATE_TEST_SUITE_P(
    Pairs, WindowsNameKeyTest,
    ::testing::Values(TKeyCase{"LatinCase", "A.xls", "a.xls", true},
                      TKeyCase{"CyrillicCase", "Заявка.xls", "заявка.xls", true},
                      TKeyCase{"WholeAlphabet", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", true},
                      TKeyCase{"UkrainianAndBelarusian", "єїў", "ЄЇЎ", true},
                      TKeyCase{"Manifest", "filelist.XML", "FileList.xml", true},
                      TKeyCase{"OtherLetter", "a.xls", "b.xls", false},
                      TKeyCase{"EAndYo", "е.xls", "ё.xls", false},
                      TKeyCase{"LatinAndCyrillicLookAlike", "A.xls", "А.xls", false},
                      TKeyCase{"Pseudographics", "░.xls", "▒.xls", false}),
    [](const auto& info) { return info.param.Label; });

TEST(WindowsNameKey, IsTheNameInCp866)
{
    // The key's own bytes are pinned here: З is 87, and а, я, в, к become the capitals 80, 9F, 82
    // and 8A, with the Latin extension raised too.
    EXPECT_EQ(WindowsNameKey("Заявка.xls"), "\x87\x80\x9F\x82\x8A\x80.XLS");
}

} // namespace
} // namespace zpack
