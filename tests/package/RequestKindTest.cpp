// What a request file is: crafted first bytes for the sniffing of text and markup, and real
// files made by the programs that make them (xlwt, openpyxl) for the compound file and the
// ZIP archive. Every case is read both from a file and from memory.
#include "package/RequestKind.h"

#include "platform/CompoundFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>
#include <string>

namespace zpack {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TTestDir;
using test::WriteFile;

struct TFileKindCase {
    const char* Name;
    std::string Content;
    TRequestKind Kind;
};

// GoogleTest prints a parameter through this operator. Without it, a failed case would be shown as
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const TFileKindCase& c)
{
    return out << c.Name;
}

// Gives each byte a zero high byte, which is right for ASCII input alone: "<h" becomes 3C 00 68
// 00. With bom set, FF FE goes in front.
std::string Utf16Le(const std::string& ascii, bool bom)
{
    std::string text = bom ? std::string("\xFF\xFE") : std::string();
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

// A compound file's directory holds names in UTF-16LE.
std::string Utf16LeName(const std::string& ascii)
{
    return Utf16Le(ascii, false);
}

// The length is passed because a raw signature has no terminating zero to stop at.
const std::string kCompoundSignature(reinterpret_cast<const char*>(kCompoundFileSignature), 8);

class RequestFileKindTest : public ::testing::TestWithParam<TFileKindCase> {};

// Each case is written under the same name, request.xls, so the extension cannot help: the kind
// has to come from the bytes.
TEST_P(RequestFileKindTest, FromFileAndFromMemory)
{
    const TFileKindCase& c = GetParam();
    TTestDir dir;
    WriteFile(dir / "request.xls", c.Content);
    EXPECT_EQ(RequestFileKind(dir / "request.xls"), c.Kind);
    EXPECT_EQ(RequestDataKind(c.Content), c.Kind);
}

// Content with zero bytes is built with an explicit length, as a plain literal would end at its
// first zero: the old BIFF case would shrink from 8 bytes to 3. "\x7F" stands apart from "ELF"
// because the hex escape would otherwise take in the E. The lambda's result becomes part of the
// test's name, so Name may hold letters, digits and underscores only and must differ from row to
// row.
INSTANTIATE_TEST_SUITE_P(
    FirstBytes, RequestFileKindTest,
    ::testing::Values(
        TFileKindCase{"Empty", "", TRequestKind::rkEmpty},
        TFileKindCase{"HtmlExport", "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\">\n<body><table>",
                  TRequestKind::rkHtml},
        TFileKindCase{"HtmlDoctypeAfterBomAndSpace", "\xEF\xBB\xBF \r\n<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">",
                  TRequestKind::rkHtml},
        TFileKindCase{"BareTable", "<TABLE border=1><TR><TD>1</TD></TR></TABLE>", TRequestKind::rkHtml},
        TFileKindCase{"HtmlAfterComment", "<!-- exported --><html><body>", TRequestKind::rkHtml},
        TFileKindCase{"WebArchive", "MIME-Version: 1.0\r\nX-Document-Type: Workbook\r\nContent-Type: multipart/related",
                  TRequestKind::rkHtml},
        TFileKindCase{"HtmlInUtf16", Utf16Le("<html><body><table>", true), TRequestKind::rkHtml},
        TFileKindCase{"SpreadsheetMl",
                  "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                  "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">",
                  TRequestKind::rkXml},
        TFileKindCase{"XmlWithoutDeclaration", "<Workbook><Worksheet/></Workbook>", TRequestKind::rkXml},
        TFileKindCase{"XmlWithOtherDoctype", "<?xml version=\"1.0\"?><!DOCTYPE Workbook><Workbook/>",
                  TRequestKind::rkXml},
        TFileKindCase{"XmlInUtf16WithoutBom", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Workbook/>", false),
                  TRequestKind::rkXml},
        TFileKindCase{"XmlDeclarationOnly", "<?xml version=\"1.0\"?>", TRequestKind::rkXml},
        TFileKindCase{"Csv", "№;Товар;Количество\r\n1;Бумага;20\r\n", TRequestKind::rkText},
        TFileKindCase{"TextInWindows1251", "\xC7\xE0\xFF\xE2\xEA\xE0\t1\r\n", TRequestKind::rkText},
        TFileKindCase{"LessThanInText", "<5 штук\n", TRequestKind::rkText},
        TFileKindCase{"OnlySpaces", "   \n", TRequestKind::rkText},
        TFileKindCase{"Binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), TRequestKind::rkUnknown},
        TFileKindCase{"Pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n\x01\x02", TRequestKind::rkUnknown},
        // Excel 2.1-4.0 wrote a bare BIFF stream, not a compound file.
        TFileKindCase{"OldBiffWithoutCompoundFile", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8),
                  TRequestKind::rkUnknown},
        TFileKindCase{"DamagedCompoundFile", kCompoundSignature + std::string(600, '\xFF'), TRequestKind::rkUnknown},
        TFileKindCase{"CompoundSignatureOnly", kCompoundSignature, TRequestKind::rkUnknown},
        TFileKindCase{"ZipWithoutWorkbook", "PK\x03\x04 not an archive", TRequestKind::rkUnknown}),
    [](const auto& info) { return std::string(info.param.Name); });

// Real files made by the programs that make them.
class RequestSampleTest : public ::testing::Test {
protected:
    // Runs once before the first test of the class, so the Python script makes the samples a
    // single time and the tests share them through samples_.
    static void SetUpTestSuite()
    {
        if (!test::LinuxToolsAvailable())
            return; // each test skips
        samples_.emplace();
        const std::string script = std::string(ZPACK_SOURCE_DIR) + "/tests/support/MakeRequestSamples.py";
        std::string output;
        // The script's output is shown when it exits with anything but 0, which is where a missing
        // Python module would be reported.
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(samples_->Path()), &output), 0)
            << output;
    }
    // Emptying the optional here ends the folder object's life with the suite, not during the
    // destruction of statics at program exit.
    static void TearDownTestSuite() { samples_.reset(); }
    // Has to skip before a test body runs: without the tools samples_ stays empty, and the bodies
    // dereference it unchecked.
    void SetUp() override { ZPACK_NEEDS_LINUX_TOOLS(); }

    // The kind read from the file, after checking that memory gives the same.
    static TRequestKind Kind(const std::string& name)
    {
        const std::string path = *samples_ / name;
        const TRequestKind kind = RequestFileKind(path);
        // A fatal ASSERT cannot stand in a function that returns a value. EXPECT notes the
        // mismatch under the file's name, and the caller still gets the kind read from the file.
        EXPECT_EQ(RequestDataKind(ReadFile(path)), kind) << name;
        return kind;
    }

    // Static, because GoogleTest makes a new fixture object for each test. An optional lets the
    // folder be created in SetUpTestSuite instead of at program start.
    static std::optional<TTestDir> samples_;
};

std::optional<TTestDir> RequestSampleTest::samples_;

// Four of the five samples end in .xls and still give four different kinds.
TEST_F(RequestSampleTest, EachProgramsFileIsKnownForWhatItIs)
{
    EXPECT_EQ(Kind("workbook.xls"), TRequestKind::rkWorkbook);
    EXPECT_EQ(Kind("book.xlsx"), TRequestKind::rkXlsx);
    EXPECT_EQ(Kind("table.xls"), TRequestKind::rkHtml);
    EXPECT_EQ(Kind("spreadsheet.xls"), TRequestKind::rkXml);
    EXPECT_EQ(Kind("rows.xls"), TRequestKind::rkText);
}

TEST_F(RequestSampleTest, TheWorkbookStreamDecides)
{
    const std::string workbook = ReadFile(*samples_ / "workbook.xls");
    // The span only views the bytes of workbook, so that string has to stay alive and unchanged
    // while they are read.
    const auto root = ReadCompoundFileRoot(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(workbook.data()), workbook.size()));
    // Fatal, as the loop below dereferences root.
    ASSERT_TRUE(root.has_value());
    bool found = false;
    // The name alone is not enough: the entry must be a stream too, so a storage called "Workbook"
    // would not count.
    for (const TCompoundFileEntry& entry : *root)
        found = found || (entry.Name == "Workbook" && entry.IsStream);
    EXPECT_TRUE(found);

    // The same compound file with its stream renamed in the directory: a compound file, but no
    // workbook; in capitals it is still the workbook stream, as names compare without case.
    const std::string name = Utf16LeName("Workbook");
    // Takes the first place where the 16 bytes of the UTF-16LE name occur as the directory entry
    // to patch.
    const std::size_t at = workbook.find(name);
    ASSERT_NE(at, std::string::npos);
    for (const auto& [renamed, kind] : {std::pair{"Notebook", TRequestKind::rkUnknown},
                                        std::pair{"WORKBOOK", TRequestKind::rkWorkbook}}) {
        std::string patched = workbook;
        // "Notebook" and "WORKBOOK" have eight letters like "Workbook", so 16 bytes replace 16 and
        // whatever follows keeps its offset. A name of another length would shift the rest of the
        // file and damage it, and the test would no longer show the effect of the name.
        patched.replace(at, name.size(), Utf16LeName(renamed));
        // Goes into the shared sample folder under a name of its own, overwritten in the second
        // round; workbook.xls stays as the script made it.
        WriteFile(*samples_ / "patched.xls", patched);
        EXPECT_EQ(Kind("patched.xls"), kind) << renamed;
    }
}

TEST_F(RequestSampleTest, XlsxCutShortIsNoLongerKnownAsXlsx)
{
    const std::string xlsx = ReadFile(*samples_ / "book.xlsx");
    // A ZIP archive keeps its central directory at the end, so the first half still begins like an
    // archive but has lost the list of its entries.
    WriteFile(*samples_ / "cut.xlsx", xlsx.substr(0, xlsx.size() / 2));
    EXPECT_EQ(Kind("cut.xlsx"), TRequestKind::rkUnknown);
}

TEST(RequestFileKind, AFileThatCannotBeReadIsNotJudged)
{
    TTestDir dir;
    EXPECT_EQ(RequestFileKind(dir / "missing.xls"), TRequestKind::rkUnread);
    // A folder exists but has no bytes to read as a file, so it gets the same answer as a missing
    // path.
    EXPECT_EQ(RequestFileKind(dir.Path()), TRequestKind::rkUnread);
#ifndef _WIN32 // Windows has no FIFO in its file system
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a reader
    // that does a plain open would hang here instead of failing an expectation.
    ASSERT_EQ(::mkfifo((dir / "fifo.xls").c_str(), 0600), 0);
    EXPECT_EQ(RequestFileKind(dir / "fifo.xls"), TRequestKind::rkUnread); // and returns: no writer is waited for
#endif
}

// An empty string means there is nothing to warn about. That holds for a workbook, and also for
// rkUnread, where the content was never seen. The line form puts the file name without its folder
// in front of the warning, and stays empty when the warning is empty.
TEST(RequestFileKind, Warnings)
{
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkHtml), "Файл не похож на книгу Excel 97-2003: это HTML");
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkEmpty), "Файл не похож на книгу Excel 97-2003: это пустой файл");
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkUnknown),
              "Файл не похож на книгу Excel 97-2003: это неизвестный формат");
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkText), "Файл не похож на книгу Excel 97-2003: это текст");
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkWorkbook), "");
    EXPECT_EQ(RequestKindWarning(TRequestKind::rkUnread), "");
    EXPECT_EQ(RequestKindWarningLine("/home/operator/выгрузка.xls", TRequestKind::rkHtml),
              "«выгрузка.xls»: Файл не похож на книгу Excel 97-2003: это HTML");
    EXPECT_EQ(RequestKindWarningLine("/home/operator/заявка.xls", TRequestKind::rkWorkbook), "");
#ifdef _WIN32 // the system's own separator names the file alone too
    EXPECT_EQ(RequestKindWarningLine("C:\\документы\\выгрузка.xls", TRequestKind::rkHtml),
              "«выгрузка.xls»: Файл не похож на книгу Excel 97-2003: это HTML");
#endif
}

} // namespace
} // namespace zpack
