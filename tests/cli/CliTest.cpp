// zpack-cli end to end: the program is run as a child process on files on disk and its
// package is read back by independent tools.
#include "BuildRunTestSupport.h"
#include "DamagedPackages.h"

#include "support/SessionBus.h"
#include "support/TestSupport.h"
#include "support/WorkbookFile.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace zpack::test {
namespace {

// Status starts at -1, which none of the tests here expects, so a result that was not filled in
// cannot pass for an exit with 0, 1 or 2.
struct TCliResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

class CliTest : public ::testing::Test {
protected:
    // The member initialisers have already run when this body starts, so temp_ and scan_ can be
    // used here. The tests count on these inputs by name, content and size, so a change here
    // reaches most of them.
    CliTest()
    {
        // "in/other" is left empty on purpose for the refusal cases: they name files in it that do
        // not exist, and also pass the folder itself as a request.
        std::filesystem::create_directories(dir_ / "in/other");
        std::filesystem::create_directories(dir_ / "out");
        std::filesystem::create_directories(temp_);
        std::string scan;
        // The bytes are the same on each run and cover control characters and zeros. The i / 7
        // term shifts the pattern: i = 7 gives 217 + 1 = 218, where i * 31 alone would give 217.
        // The length 200000 is repeated in the refusal test and in the expected table of --verify.
        for (int i = 0; i < 200000; ++i)
            scan += static_cast<char>((i * 31 + i / 7) & 0xff);
        WriteFile(scan_, scan);
        WriteWorkbook(dir_ / "in/a.xls", "request A");
        WriteWorkbook(dir_ / "in/b.xls", "request B");
        // A name whose bytes are not UTF-8: carried as bytes from the command line to the package.
        WriteWorkbook(dir_ / "in/caf\xE9.xls", "request C");
        // A request file that is text, as the window would ask about.
        WriteFile(dir_ / "in/text.xls", "request T\n");
    }

    // Runs zpack-cli in the test folder, its private build folders under temp_.
    TCliResult Run(const std::string& arguments, const std::string& environment = {}) const
    {
        // The arguments go into the shell command as they are, so one string can hold several
        // words, and a caller must quote a name with spaces or other shell characters itself. The
        // environment is a list of NAME=value words that env reads before the program's path; the
        // rest of this process's environment is inherited.
        TCliResult result;
        // Standard error gets a file of its own so that Out holds standard output alone. The file
        // lies beside "out" and not in it, as several tests compare the whole listing of "out". A
        // later Run overwrites it, which is why it is read back at once.
        const std::string errFile = dir_ / "stderr.txt";
        result.Status = RunCommand("cd " + ShellQuote(dir_.Path()) + " && env TMPDIR=" + ShellQuote(temp_) + " " +
                                       environment + " " + ShellQuote(ZPACK_CLI) + " " + arguments + " 2>" +
                                       ShellQuote(errFile),
                                   &result.Out, false);
        result.Err = ReadFile(errFile);
        return result;
    }

    // Works because Run points TMPDIR at temp_, so whatever the program builds there and does not
    // remove shows up in the listing. It holds for refused command lines and builds as well as for
    // successful ones.
    void ExpectNoTemporaryFolderLeft() const { EXPECT_EQ(ListFolder(temp_), std::vector<std::string>{}); }

    // Must stay the first of the three members: they are initialised in order of declaration, and
    // the two paths below are made from it. Its Path() ends with a slash, which the expected
    // messages and URIs rely on when they append "in/..." or "out" directly.
    TTestDir dir_;
    std::string temp_ = dir_ / "tmp/";
    std::string scan_ = dir_ / "in/scan.pdf";
};

TEST_F(CliTest, BuildsAPackageThatIndependentReadersAccept)
{
    // Relative paths, and an output name without an extension.
    const TCliResult result = Run("--tab 1 --output out/package in/scan.pdf in/a.xls in/b.xls");
    // The program was given "out/package" relative to the folder Run changes to. It has to add
    // ".zip" and print the full path, so this string checks both.
    const std::string saved = dir_ / "out/package.zip";

    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Out, saved + "\n");
    EXPECT_EQ(result.Err, "") << "no progress bar off a terminal";
    EXPECT_TRUE(UnzipAccepts(saved));
    const TPackageReport report = ReadPackage(saved);
    ASSERT_EQ(report.Error, "");
    EXPECT_TRUE(report.CrcOk);
    // The order matters: the scan first, then the requests as on the command line, then the
    // manifest, which can be written last because it carries the digests of the others.
    EXPECT_EQ(report.Names, (std::vector<std::string>{"scan.pdf", "a.xls", "b.xls", "FileList.xml"}));
    EXPECT_EQ(report.Sha256.at("scan.pdf"), Sha256Sum(scan_));
    EXPECT_EQ(report.Sha256.at("b.xls"), Sha256Sum(dir_ / "in/b.xls"));
    // The manifest holds the digest in upper case, while the comparisons above use Sha256Sum's own
    // output, hence Upper here.
    EXPECT_EQ(report.Root.at("SHA256Hash"), Upper(Sha256Sum(scan_)));
    EXPECT_EQ(report.Root.at("TypeZ"), "ZMatr");
    EXPECT_EQ(report.Root.at("Contract"), "scan.pdf");
    // The scan is missing from this list because the manifest names it in the root's Contract
    // attribute, checked above, and not among the files.
    EXPECT_EQ(report.ManifestFiles, (std::vector<std::string>{"a.xls", "b.xls"}));
    // A listing of the whole folder also catches a partial or temporary file left beside the
    // package.
    EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"package.zip"});
    ExpectNoTemporaryFolderLeft();
}

// Packages of ordinary names keep the very bytes they had before names were checked: every
// record field, as tests/cli/PackageRecords.py prints it, equals the print kept in
// tests/cli/data/, which was made by the program as it was then. ZPACK_WRITE_GOLDEN=1 writes
// the print anew instead of comparing.
TEST_F(CliTest, PackagesOfOrdinaryNamesKeepTheirBytes)
{
    // "Ж" takes two bytes in UTF-8, so the name is 240 bytes, or 244 with ".xls". That is long,
    // yet within the 255 bytes that common Linux file systems allow for one name.
    std::string longName;
    for (int k = 0; k < 120; ++k)
        longName += "Ж";
    // Several of these come close to what the name check refuses and must still pass: "CONSOLE"
    // begins with the device name "CON", ".xls" has nothing before its extension, and others start
    // with a dash or with spaces.
    const std::vector<std::string> requests = {
        "Заявка №5.xls", "a=b & c #1.xls", "-dash.xls", "  two  spaces.xls", "ЁЛКА ёлка єї ў °.xls",
        "UPPER.XLS",     "CONSOLE.xls",    ".xls",      longName + ".xls"};
    std::string scan;
    // A different pattern and length from the fixture's scan, again free of chance: the kept print
    // can match only if the content is the same on each run.
    for (int i = 0; i < 70000; ++i)
        scan += static_cast<char>((i * 7 + i / 13 + (i >> 9)) & 0xff);
    WriteFile(dir_ / "in/скан №1 (копия).pdf", scan);
    std::string arguments = "--tab 1 -o out/ordinary -- " + ShellQuote("in/скан №1 (копия).pdf");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Even indexes get a run of one letter, odd ones a short text with their own name. Index 0
        // gives 1000 * 0 bytes, so the first request is an empty file, and index 8 gives 8000
        // bytes.
        WriteFile(dir_ / "in/" + requests[i], i % 2 == 0 ? std::string(1000 * i, 'r') : "request " + requests[i]);
        arguments += " " + ShellQuote("in/" + requests[i]);
    }
    // DOS times are local: the zone and the files' times are pinned.
    ASSERT_EQ(RunCommand("find " + ShellQuote(dir_ / "in") + " -type f -exec touch -m -d @1614834367 {} +"), 0);
    // The times have to be set after the last file is written and before this run, since writing a
    // file would move its time again. TZ reaches the program through env and does not change this
    // process.
    const TCliResult result = Run(arguments, "TZ=UTC");
    ASSERT_EQ(result.Status, 0) << result.Err;

    std::string records;
    ASSERT_EQ(RunCommand("python3 " + ShellQuote(std::string(ZPACK_SOURCE_DIR) + "/tests/cli/PackageRecords.py") +
                             " " + ShellQuote(dir_ / "out/ordinary.zip"),
                         &records),
              0)
        << records;
    const std::string golden = std::string(ZPACK_SOURCE_DIR) + "/tests/cli/data/OrdinaryNamesPackage.txt";
    // After a write the comparison below still runs, now against the file just written. Any value
    // other than "1" leaves the kept print alone.
    if (const char* write = std::getenv("ZPACK_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1")
        WriteFile(golden, records);
    EXPECT_EQ(records, ReadFile(golden));
}

// One command line that the program understands but must refuse. Name becomes the last part of the
// test's name, so it has to be unique in the list and made of letters and digits.
struct TRefusalCase {
    const char* Name;
    const char* Arguments;
    const char* Message; // standard error, all of it; {dir} stands for the test folder
};

// GoogleTest prints a parameter through this operator. Without it, a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const TRefusalCase& c)
{
    return out << c.Name;
}

class CliRefusalTest : public CliTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(CliRefusalTest, ExitsWithOneAndTheMessageAndWritesNothing)
{
    const TCliResult result = Run(GetParam().Arguments);
    std::string expected = GetParam().Message;
    // The search starts from the front again after a replacement, so a message with several
    // placeholders is filled in completely. It ends because the folder's path does not itself
    // contain "{dir}"; 5 is the length of the placeholder.
    for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}"))
        expected.replace(at, 5, dir_.Path());
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, expected);
    EXPECT_EQ(result.Out, "");
    // An empty listing means that neither the package nor a part of it was left behind, also in
    // the cases that fail as late as creating the output.
    EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{});
    // The operator's own files, the output names one of them in two rows, are as they were.
    EXPECT_EQ(ReadFile(dir_ / "in/a.xls"), WorkbookBytes("request A"));
    // The scan is compared by size, the request above byte by byte. An output written over either
    // of them would show here.
    EXPECT_EQ(std::filesystem::file_size(scan_), 200000u);
    ExpectNoTemporaryFolderLeft();
}

// The cases also fix which check comes first. "in/other/a.xls" does not exist, yet it is refused
// as a repeated name, so names are compared before files are opened. "EveryRefusalOnItsLine" has
// three bad requests around a good one and expects three messages in command-line order, not just
// the first. A byte that is not UTF-8 is shown as the text \xE9, which keeps the message itself
// valid UTF-8. Messages are compared whole, so an added or reworded line fails a case.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliRefusalTest,
    ::testing::Values(
        TRefusalCase{"SameRequestNameInTwoFolders", "-o out/p.zip in/scan.pdf in/a.xls in/other/a.xls",
                     "Такой файл уже есть в списке файлов!\n{dir}in/other/a.xls\n"},
        TRefusalCase{"RequestNamedLikeTheScan", "-o out/p.zip in/scan.pdf in/other/scan.pdf",
                     "Такой файл уже есть в списке файлов!\n{dir}in/other/scan.pdf\n"},
        TRefusalCase{"RequestNamedLikeTheManifest", "-o out/p.zip in/scan.pdf in/a.xls in/FileList.xml",
                     "Такой файл уже есть в списке файлов!\n{dir}in/FileList.xml\n"},
        TRefusalCase{"ScanNamedLikeTheManifest", "-o out/p.zip in/FileList.xml in/a.xls",
                     "Такой файл уже есть в списке файлов!\n{dir}in/FileList.xml\n"},
        TRefusalCase{"RequestNamesDifferingInCase", "-o out/p.zip in/scan.pdf in/a.xls in/other/A.XLS",
                     "Такой файл уже есть в списке файлов!\n{dir}in/other/A.XLS\n"},
        TRefusalCase{"RequestNamedLikeTheManifestInOtherCase", "-o out/p.zip in/scan.pdf in/filelist.XML",
                     "Такой файл уже есть в списке файлов!\n{dir}in/filelist.XML\n"},
        // Names a Windows receiver cannot hold: the window's message, whether the file exists or not.
        TRefusalCase{"RequestNameNotUtf8", "-o out/p.zip in/scan.pdf in/a.xls in/caf\xE9.xls",
                     "Недопустимое имя файла \"caf\\xE9.xls\": имя не в кодировке UTF-8!\n"},
        TRefusalCase{"RequestNameWithBackslashes", "-o out/p.zip in/scan.pdf 'in/..\\..\\evil.xls'",
                     "Недопустимое имя файла \"..\\..\\evil.xls\": символ \"\\\" недопустим в именах файлов "
                     "Windows!\n"},
        TRefusalCase{"ScanNameOfADevice", "-o out/p.zip in/Aux.pdf in/a.xls",
                     "Недопустимое имя файла \"Aux.pdf\": \"Aux\" — имя устройства Windows!\n"},
        TRefusalCase{"EveryRefusalOnItsLine", "-o out/p.zip in/scan.pdf 'in/q?.xls' in/a.xls in/CON.xls in/other/a.xls",
                     "Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!\n"
                     "Недопустимое имя файла \"CON.xls\": \"CON\" — имя устройства Windows!\n"
                     "Такой файл уже есть в списке файлов!\n{dir}in/other/a.xls\n"},
        TRefusalCase{"MissingScan", "-o out/p.zip in/none.pdf in/a.xls", "Нет файла скана документа!\n"},
        TRefusalCase{"EmptyScan", "-o out/p.zip '' in/a.xls", "Нет файла скана документа!\n"},
        TRefusalCase{"ScanIsAFolder", "-o out/p.zip in in/a.xls", "Нет файла скана документа!\n"},
        TRefusalCase{"NoRequests", "-o out/p.zip in/scan.pdf", "Нет файлов заявок!\n"},
        // The window offers existing files only; a request file that is none is not left out quietly.
        TRefusalCase{"RequestFileMissing", "-o out/p.zip in/scan.pdf in/gone.xls in/a.xls",
                     "Cannot open file \"{dir}in/gone.xls\". No such file or directory\n"},
        TRefusalCase{"RequestIsAFolder", "-o out/p.zip in/scan.pdf in/other",
                     "Cannot open file \"{dir}in/other\". Is a directory\n"},
        TRefusalCase{"OutputIsTheScan", "-o in/scan.pdf in/scan.pdf in/a.xls",
                     "Пакет нельзя сохранить поверх файла, который в него входит: \"{dir}in/scan.pdf\"!\n"},
        TRefusalCase{"OutputIsARequestFile", "-o in/a.xls in/scan.pdf in/a.xls",
                     "Пакет нельзя сохранить поверх файла, который в него входит: \"{dir}in/a.xls\"!\n"},
        TRefusalCase{"OutputFolderMissing", "-o out/missing/p.zip in/scan.pdf in/a.xls",
                     "Cannot create file \"{dir}out/missing/p.zip\". No such file or directory.\n"},
        // A text request file: named first when the selections pass, whatever fails later;
        // not named when they do not, so that the refusal comes alone, as in the window.
        TRefusalCase{"OutputFolderMissingWithATextRequest", "-o out/missing/p.zip in/scan.pdf in/a.xls in/text.xls",
                     "«text.xls»: Файл не похож на книгу Excel 97-2003: это текст\n"
                     "Cannot create file \"{dir}out/missing/p.zip\". No such file or directory.\n"},
        TRefusalCase{"MissingScanWithATextRequest", "-o out/p.zip in/none.pdf in/text.xls",
                     "Нет файла скана документа!\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A command line the program cannot act on. Problem is the middle of the message; the test adds
// the program's name before it and the hint about --help after it.
struct TUsageCase {
    const char* Name;
    const char* Arguments;
    const char* Problem;
};

std::ostream& operator<<(std::ostream& out, const TUsageCase& c)
{
    return out << c.Name;
}

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<TUsageCase> {};

// Status 2 tells a caller that the command line itself was wrong, as opposed to 1 for a build that
// was understood and refused.
TEST_P(CliUsageTest, ExitsWithTwoAndSaysWhatIsWrong)
{
    const TCliResult result = Run(GetParam().Arguments);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, std::string("zpack-cli: ") + GetParam().Problem + "\nTry 'zpack-cli --help'.\n");
    EXPECT_EQ(result.Out, "");
    ExpectNoTemporaryFolderLeft();
}

// With no arguments the scan is missing too, but the message is about --output, so that is checked
// first; "NoScan" reaches the next check by giving an output. An empty value counts as no value,
// for --output as for --verify. An unknown option is quoted without its dashes.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliUsageTest,
    ::testing::Values(TUsageCase{"NoArguments", "", "--output PACKAGE is required."},
                      TUsageCase{"NoOutput", "in/scan.pdf in/a.xls", "--output PACKAGE is required."},
                      TUsageCase{"EmptyOutput", "-o '' in/scan.pdf in/a.xls", "--output PACKAGE is required."},
                      TUsageCase{"OutputWithoutValue", "in/scan.pdf in/a.xls -o", "Missing value after '-o'."},
                      TUsageCase{"NoScan", "-o out/p.zip", "The scan document SCAN is missing."},
                      TUsageCase{"TabNotANumber", "--tab one -o out/p.zip in/scan.pdf in/a.xls",
                                 "--tab needs a whole number, not \"one\"."},
                      TUsageCase{"TabNotWhole", "--tab 1.5 -o out/p.zip in/scan.pdf in/a.xls",
                                 "--tab needs a whole number, not \"1.5\"."},
                      TUsageCase{"UnknownOption", "--frobnicate -o out/p.zip in/scan.pdf in/a.xls",
                                 "Unknown option 'frobnicate'."},
                      TUsageCase{"VerifyWithABuild", "--verify out/p.zip -o out/q.zip in/scan.pdf in/a.xls",
                                 "--verify PACKAGE takes no other arguments."},
                      TUsageCase{"VerifyWithoutAPackage", "--verify ''", "--verify needs the package to check."}),
    [](const auto& info) { return std::string(info.param.Name); });

// The help is searched for fragments, so its wording and layout may change as long as these
// options stay in it. The version line is compared whole against the ZPACK_VERSION this test was
// built with.
TEST_F(CliTest, HelpAndVersion)
{
    const TCliResult help = Run("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("SCAN REQUEST..."), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--output <PACKAGE>"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--reveal"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--verify <PACKAGE>"), std::string::npos) << help.Out;
    EXPECT_EQ(help.Err, "");

    const TCliResult version = Run("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, std::string("zpack-cli ") + ZPACK_VERSION + "\n");
}

TEST_F(CliTest, ShowsAProgressBarOnATerminal)
{
    // script(1) gives the program a terminal; its output is what the terminal received.
    const std::string command = "cd " + ShellQuote(dir_.Path()) + " && TMPDIR=" + ShellQuote(temp_) + " " +
                                ShellQuote(ZPACK_CLI) + " -o out/p.zip in/scan.pdf in/a.xls";
    // The command already contains quoted paths and is quoted once more, because script takes it
    // as a single argument and hands it to a shell. With -e script returns the program's own
    // status, without which a failed build would go unnoticed here; the typescript goes to
    // /dev/null.
    std::string output;
    ASSERT_EQ(RunCommand("script -qec " + ShellQuote(command) + " /dev/null", &output), 0) << output;
    // The bar is 30 cells of "#" or "-", then the percentage and the name of the entry being
    // packed. The percentage is left open, since how often the bar is redrawn is not fixed.
    EXPECT_TRUE(std::regex_search(output, std::regex("\\[[#-]{30}\\] +\\d+% scan\\.pdf"))) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("\\] +\\d+% FileList\\.xml"))) << output;
    // The bar is wiped before the saved path is printed.
    EXPECT_NE(output.find("\r\x1b[K" + dir_ / "out/p.zip"), std::string::npos) << output;
    EXPECT_TRUE(UnzipAccepts(dir_ / "out/p.zip"));
}

// A final line break adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
// The line counts expected below depend on that.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(CliTest, VerifyPrintsTheTableAndAGoodVerdict)
{
    ASSERT_EQ(Run("-o out/p.zip in/scan.pdf in/a.xls in/b.xls").Status, 0);
    const TCliResult result = Run("--verify out/p.zip");
    EXPECT_EQ(result.Status, 0) << result.Out;
    EXPECT_EQ(result.Err, "") << "no progress bar off a terminal";
    const std::vector<std::string> lines = Lines(result.Out);
    // A header, the scan, two requests, the manifest and the verdict. This must be an ASSERT, as
    // the checks below index the lines directly.
    ASSERT_EQ(lines.size(), 6u) << result.Out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Файл +Размер +Сжато +CRC-32 +В манифесте +SHA-256"))) << lines[0];
    // The full size and the digest are fixed, while the compressed size and CRC-32 are checked
    // only for their form, so the test does not depend on how well the compressor does.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("scan\\.pdf +200000 +\\d+ +[0-9A-F]{8} +Contract +" +
                                                      Upper(Sha256Sum(scan_)))))
        << lines[1];
    const std::string requestSize = std::to_string(std::filesystem::file_size(dir_ / "in/a.xls"));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("a\\.xls +" + requestSize + " +\\d+ +[0-9A-F]{8} +File +" +
                                                      Upper(Sha256Sum(dir_ / "in/a.xls")))))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("FileList\\.xml +\\d+ +\\d+ +[0-9A-F]{8} +манифест +[0-9A-F]{64}")))
        << lines[4];
    // The columns line up, counted in characters: each digest starts under "SHA-256".
    const auto column = [](const std::string& line, std::size_t byte) {
        // Counts the bytes that begin a UTF-8 character by skipping continuation bytes, which have
        // the form 10xxxxxx. "Файл" is 8 bytes but 4 columns, so byte offsets would differ between
        // the Cyrillic header and a row in plain ASCII.
        return std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(byte),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // A SHA-256 digest in hexadecimal is 64 characters and ends the row, so its start is found
    // from the end. Spaces after the digest would break this.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(column(lines[i], lines[i].size() - 64), column(lines[0], lines[0].find("SHA-256"))) << lines[i];
    // The count includes the manifest: the scan, two requests and FileList.xml make four.
    EXPECT_EQ(lines[5], "Пакет в порядке: 4 файла, контрольные суммы и манифест FileList.xml сходятся.");
}

// A name longer than the table shows is cut there, and only there: every row keeps its width,
// and a finding quotes the name in full.
TEST_F(CliTest, VerifyCutsLongNamesInTheTableOnly)
{
    // 190 letters and a 20-character ending make 210 characters, far more than the table shows.
    // The distinct ending proves that the tail of the name is kept and not just its start.
    const std::string name = std::string(190, 'n') + "-end-of-the-name.xls";
    WriteFile(dir_ / ("in/" + name), "request N");
    ASSERT_EQ(Run("-o out/p.zip in/scan.pdf in/a.xls " + ShellQuote("in/" + name)).Status, 0);
    // Makes a second package with one more entry that the manifest does not know. Its name is the
    // long name plus "x", so the finding about it has to quote a long name as well. Copying first
    // leaves p.zip intact for the good verdict.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_ / "out") + " && python3 -c " +
                         ShellQuote("import shutil, zipfile\nshutil.copy('p.zip', 'q.zip')\n"
                                    "with zipfile.ZipFile('q.zip', 'a') as z: z.writestr('" + name +
                                    "x', b'extra')")),
              0);

    const TCliResult good = Run("--verify out/p.zip");
    EXPECT_EQ(good.Status, 0) << good.Out;
    const std::vector<std::string> lines = Lines(good.Out);
    ASSERT_EQ(lines.size(), 7u) << good.Out; // the table, the note on the text request file, the verdict
    // A cut name has 60 characters from the start, the ellipsis and the last 19, which makes 80
    // columns. The two spaces after it show that the next column is still kept apart.
    EXPECT_TRUE(lines[3].starts_with(std::string(60, 'n') + "…end-of-the-name.xls  ")) << lines[3];
    // The table cuts it; the note about it (a text file) quotes it whole, as a finding does.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i].find(name), std::string::npos) << lines[i];
    EXPECT_EQ(lines[5], "«" + name + "»: Файл не похож на книгу Excel 97-2003: это текст");
    const auto column = [](const std::string& line, std::size_t byte) {
        return std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(byte),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // The same alignment check as in the test above, now with a cut name in the table: the
    // ellipsis is three bytes but one column, so a row padded by bytes would end up two columns
    // short.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(column(lines[i], lines[i].size() - 64), column(lines[0], lines[0].find("SHA-256"))) << lines[i];

    const TCliResult bad = Run("--verify out/q.zip");
    EXPECT_EQ(bad.Status, 1) << bad.Out;
    EXPECT_NE(bad.Out.find("- «" + name + "x»: "), std::string::npos) << bad.Out;
    // With the added "x" the kept tail of 19 characters moves on by one, so it begins with "nd-of"
    // where the other name had "end-of".
    EXPECT_NE(bad.Out.find(std::string(60, 'n') + "…nd-of-the-name.xlsx  "), std::string::npos) << bad.Out;
}

// Request files made by the programs that make them: each one that is not an Excel 97-2003
// workbook is named on standard error, in order, and under --verify's table; the build and
// the verdict are as they would be without the lines.
TEST_F(CliTest, NamesRequestFilesThatAreNotWorkbooks)
{
    // The samples go to a folder of their own, which Run's relative paths then reach as
    // "samples/...".
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote(std::string(ZPACK_SOURCE_DIR) +
                                                         "/tests/support/MakeRequestSamples.py") +
                         " " + ShellQuote(dir_ / "samples")),
              0);
    const TCliResult build = Run("-o out/p.zip in/scan.pdf samples/workbook.xls samples/book.xlsx samples/table.xls "
                                 "samples/spreadsheet.xls");
    EXPECT_EQ(build.Status, 0) << build.Err;
    // The first sample, workbook.xls, is a real workbook and has no line here. The other three
    // appear in the order they were given.
    const std::string lines = "«book.xlsx»: Файл не похож на книгу Excel 97-2003: это XLSX\n"
                              "«table.xls»: Файл не похож на книгу Excel 97-2003: это HTML\n"
                              "«spreadsheet.xls»: Файл не похож на книгу Excel 97-2003: это XML\n";
    // The status above is 0 although this is standard error: the lines are notes and do not stop
    // the build.
    EXPECT_EQ(build.Err, lines);
    EXPECT_TRUE(UnzipAccepts(dir_ / "out/p.zip"));

    const TCliResult verify = Run("--verify out/p.zip");
    EXPECT_EQ(verify.Status, 0) << verify.Out;
    // The table (a header, six entries), the notes, the verdict.
    const std::vector<std::string> report = Lines(verify.Out);
    // A header, six entries (the scan, four requests, the manifest), three notes and the verdict.
    // The notes are therefore at indexes 7 to 9.
    ASSERT_EQ(report.size(), 11u) << verify.Out;
    // Lines drops the line breaks, so they are put back to compare with the very text the build
    // printed.
    EXPECT_EQ(report[7] + "\n" + report[8] + "\n" + report[9] + "\n", lines);
    EXPECT_TRUE(report[10].starts_with("Пакет в порядке: 6 файлов")) << report[10];

    // A workbook alone: nothing is said.
    const TCliResult quiet = Run("-o out/q.zip in/scan.pdf samples/workbook.xls");
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Err, "");
    // A header, three entries and the verdict: a note about the workbook would make it six.
    EXPECT_EQ(Lines(Run("--verify out/q.zip").Out).size(), 5u);
}

class CliVerifyDamageTest : public CliTest, public ::testing::WithParamInterface<TPackageDamage> {
protected:
    // The damaged package's own inputs, whose sizes its findings quote.
    TTestDir packageDir_;
};

// Runs once for each kind of damage in PackageDamages, which also supplies the texts to expect.
// Adding a damage there adds a test here.
TEST_P(CliVerifyDamageTest, ListsEachFindingAndExitsWithOne)
{
    // The package lies outside the folder Run changes to, so its path is passed as
    // BuildTestPackage returns it, not relative to dir_.
    const std::string package = BuildTestPackage(packageDir_, &GetParam(), "damaged.zip");
    const TCliResult result = Run("--verify " + ShellQuote(package));
    EXPECT_EQ(result.Status, 1) << result.Out;
    // The expected texts are searched for one by one, so neither their order nor further findings
    // matter. The whole output is printed on a failure because a missing text alone says little.
    for (const TExpectedFinding& finding : GetParam().Findings)
        EXPECT_NE(result.Out.find(finding.Text), std::string::npos) << finding.Text << "\nnot in\n" << result.Out;
    const std::vector<std::string> lines = Lines(result.Out);
    // Stops the test before back(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Пакет не годится: ")) << result.Out;
}

INSTANTIATE_TEST_SUITE_P(Damages, CliVerifyDamageTest, ::testing::ValuesIn(PackageDamages()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Status 1 means that the package was read and found bad. Here there is nothing to judge, so the
// status is 2, and the reason goes to standard output where the verdict would be.
TEST_F(CliTest, VerifyOfAFileThatCannotBeReadExitsWithTwo)
{
    const TCliResult result = Run("--verify out/none.zip");
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Out, "Пакет не прочитан: Cannot open file \"" + dir_ / "out/none.zip" +
                              "\". No such file or directory\n");
}

TEST_F(CliTest, VerifyShowsAProgressBarOnATerminal)
{
    ASSERT_EQ(Run("-o out/p.zip in/scan.pdf in/a.xls").Status, 0);
    // Run cannot be used for this, as it sends the program's output to a pipe and a file, and the
    // bar is drawn on a terminal only.
    const std::string command = "cd " + ShellQuote(dir_.Path()) + " && " + ShellQuote(ZPACK_CLI) + " --verify out/p.zip";
    std::string output;
    ASSERT_EQ(RunCommand("script -qec " + ShellQuote(command) + " /dev/null", &output), 0) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("\\[[#-]{30}\\] +\\d+% scan\\.pdf"))) << output;
    // The bar is wiped before the table is printed.
    EXPECT_NE(output.find("\r\x1b[KФайл"), std::string::npos) << output;
}

class CliRevealTest : public CliTest {
protected:
    // A stand-in for xdg-open that records its arguments.
    std::string FakeOpenerPath()
    {
        std::filesystem::create_directories(dir_ / "bin");
        // Writes one argument per line, so the file shows how many there were as well as what they
        // said. That the file exists at all is the sign that the opener ran.
        WriteFile(dir_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote(dir_ / "opened") + "\n");
        std::filesystem::permissions(dir_ / "bin/xdg-open", std::filesystem::perms::owner_all);
        return "PATH=" + ShellQuote(dir_ / "bin" + ":" + std::getenv("PATH"));
    }

    // The opener is detached, so the program can end before the opener has run. The wait is 500
    // turns of 0.02 s, about ten seconds at most, and ends as soon as the file appears. "<not
    // run>" equals no expected URI, so a timeout reads clearly in the failure.
    std::string WaitForOpener() const
    {
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "opened"); ++i)
            RunCommand("sleep 0.02");
        return std::filesystem::exists(dir_ / "opened") ? ReadFile(dir_ / "opened") : "<not run>";
    }
};

TEST_F(CliRevealTest, RevealReachesTheFileManager)
{
    TTestDir busDir;
    // Declared before the file manager, which connects to its address; locals are destroyed in
    // reverse order, so the manager goes first and the bus outlives it.
    TPrivateSessionBus bus(busDir.Path());
    ASSERT_FALSE(bus.Address().empty()) << bus.Error();
    TFakeFileManager manager(bus.Address());
    // Must hold before the program starts: with no file manager on the bus, the request would have
    // nobody to answer it.
    ASSERT_TRUE(manager.Registered()) << manager.Error();

    // The child finds the bus through DBUS_SESSION_BUS_ADDRESS, set by the bus for this process.
    const TCliResult result = Run("--reveal -o 'out/my #1 пакет' in/scan.pdf in/a.xls", FakeOpenerPath());
    EXPECT_EQ(result.Status, 0) << result.Err;
    ASSERT_TRUE(manager.WaitForCalls(1, 10000));
    const auto calls = manager.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The URI names the package itself, with ".zip" added and the special bytes escaped: the space
    // is %20, "#" is %23 and the letter "п" is its two UTF-8 bytes, %D0%BF. A bare "#" would begin
    // a fragment and cut the name short.
    EXPECT_EQ(calls[0].Uris,
              std::vector<std::string>{"file://" + dir_.Path() + "out/my%20%231%20%D0%BF%D0%B0%D0%BA%D0%B5%D1%82.zip"});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "opened"));
}

TEST_F(CliRevealTest, WithoutASessionBusTheFolderIsOpened)
{
    // A bus address where nothing listens: the program falls back to the default handler.
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=" + ShellQuote("unix:path=" + dir_ / "no-bus");
    // Both settings are NAME=value words for env, joined by a space. This address replaces one
    // inherited from the session the tests run in, so a real file manager is not reached.
    const TCliResult result = Run("--reveal -o out/p.zip in/scan.pdf in/a.xls", noBus + " " + FakeOpenerPath());
    EXPECT_EQ(result.Status, 0) << result.Err;
    // The fallback passes the folder, without a final slash, and not the package. A single line
    // means a single argument.
    EXPECT_EQ(WaitForOpener(), "file://" + dir_.Path() + "out\n");
}

TEST_F(CliRevealTest, NoRevealUnlessAsked)
{
    // The same setting as in the fallback test, where a reveal is known to leave the "opened"
    // file. With a working bus, an unwanted reveal could go to a file manager and be missed here.
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=" + ShellQuote("unix:path=" + dir_ / "no-bus");
    const TCliResult result = Run("-o out/p.zip in/scan.pdf in/a.xls", noBus + " " + FakeOpenerPath());
    EXPECT_EQ(result.Status, 0) << result.Err;
    // The program has ended; a detached opener would have been started before that.
    RunCommand("sleep 0.5");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "opened"));
}

} // namespace
} // namespace zpack::test
