// Bad input through zpack-cli: odd file names, names a Windows receiver cannot hold,
// duplicates as Windows sees them, an empty scan, a thousand request files, paths with "."
// and "..", a folder whose name is not UTF-8, a $TMPDIR that names no folder.
#include "ReliabilitySupport.h"

#include "platform/FileSystem.h"
#include "support/WorkbookFile.h"

#include <filesystem>

namespace zpack::test {
namespace {

// Runs zpack-cli on unusual or forbidden input and checks such things as the exit status, both
// output streams, the files left behind and the content of the package. Tables of cases drive the
// parameterised tests and also go to RegisterDocRows, so the remains and messages a test expects
// are those of its TDocRow. OtherInputTest instead has one test for each row of kOtherCases and
// finds the row by index. Each test has TCliFolders of its own, and the output folder is recorded
// before the program runs, to be compared afterwards.
constexpr const char* kNameInList = "Такой файл уже есть в списке файлов!";

// Repeats a whole string, because a Cyrillic letter is two bytes in UTF-8 and std::string's fill
// constructor repeats only a single char. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

struct TNameCase {
    // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* Name;
    // Remains says what the run must leave behind and is checked by the test; the message is empty
    // here, as these runs succeed.
    TDocRow Doc;
    std::string FileName; // UTF-8, as on disk
    std::string ArchiveName; // what the archive holds, decoded from CP866
    bool IsScan; // the odd name is the scan's, else a request file's
};

// GoogleTest prints the parameter of a test with this operator; without it a failure would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TNameCase& c)
{
    return out << c.Name;
}

// Two rows fill a name to the usual Linux limit of 255 bytes: 251 + 4 for the ASCII one, and 125 *
// 2 + 5 for the Cyrillic one. The extra "x" there is needed because the 251 bytes before ".xls"
// are an odd number, which two-byte letters cannot fill.
const TNameCase kNameCases[] = {
    {"Cyrillic",
     {"a request file named in Cyrillic, with \"№\"", "", TRemains::rmSaved},
     "заявка №1.xls",
     "заявка №1.xls",
     false},
    {"Ampersand", {"a request file name with \"&\"", "", TRemains::rmSaved}, "a & b.xls", "a & b.xls", false},
    {"Apostrophe", {"a request file name with \"'\"", "", TRemains::rmSaved}, "it's.xls", "it's.xls", false},
    {"EqualsSign",
     {"a request file name with \"=\" (entry lines split at the first \"=\")", "", TRemains::rmSaved},
     "a=b=c.xls",
     "a=b=c.xls",
     false},
    {"Hash", {"a request file name with \"#\"", "", TRemains::rmSaved}, "#1.xls", "#1.xls", false},
    {"Percent",
     {"a request file name with \"%\" (and a printf-like \"%s\")", "", TRemains::rmSaved},
     "100%s %d.xls",
     "100%s %d.xls",
     false},
    {"Spaces",
     {"a request file name with leading, inner and trailing spaces", "", TRemains::rmSaved},
     "  two  spaces .xls",
     "  two  spaces .xls",
     false},
    {"LeadingDash",
     {"a request file name with a leading dash (after \"--\")", "", TRemains::rmSaved},
     "-x.xls",
     "-x.xls",
     false},
    {"Ascii255Bytes",
     {"a request file name of 255 bytes (ASCII)", "", TRemains::rmSaved},
     std::string(251, 'n') + ".xls",
     std::string(251, 'n') + ".xls",
     false},
    {"Cyrillic255Bytes",
     {"a request file name of 255 bytes (125 Cyrillic letters)", "", TRemains::rmSaved},
     Repeat("я", 125) + "x.xls",
     Repeat("я", 125) + "x.xls",
     false},
    {"OddScanName",
     {"a scan named with Cyrillic, \"№\", \"&\", \"'\", \"=\", \"#\" and a leading dash", "", TRemains::rmSaved},
     "-скан & №1 'x' = #.pdf",
     "-скан & №1 'x' = #.pdf",
     true},
};

// The variable exists so that its initialiser registers the rows before main starts. It must stay
// below the table: variables of one source file are initialised from top to bottom.
const bool kNameRows = RegisterDocRows(60, "File names (zpack-cli)", kNameCases);

class NameTest : public ::testing::TestWithParam<TNameCase> {
protected:
    // GoogleTest builds a new fixture object for each case, so no case sees the folders of
    // another.
    TCliFolders f_;
};

TEST_P(NameTest, IsPackedAndListedUnchanged)
{
    const TNameCase& c = GetParam();
    // Only one of the two inputs gets the odd name; the other keeps a plain one, so a failure
    // points to the name under test.
    const std::string scan = f_.In + (c.IsScan ? c.FileName : "scan.pdf");
    const std::string request = f_.In + (c.IsScan ? "a.xls" : c.FileName);
    WriteFile(scan, NoisyBytes(20000, 5));
    WriteWorkbook(request, "request " + c.FileName);
    // A destination with odd characters too; ".zip" is added.
    const std::string dest = f_.Out + "пакет #1 & <2> %s";
    // Taken after the inputs are written and just before the run, so a difference in the output
    // folder comes from the program.
    const auto before = Snapshot(f_.Out);

    // Relative paths after "--", so that a leading dash is a name, not an option.
    const TRunResult result =
        f_.Run({"-o", "out/пакет #1 & <2> %s", "--", "in/" + ExtractFileName(scan), "in/" + ExtractFileName(request)});

    EXPECT_EQ(result.Status, 0) << result.Err;
    // The destination was given relative to the working folder, yet the path printed is the one
    // f_.Out leads to. The "%s" in it must come out as it went in, not be read as a format.
    EXPECT_EQ(result.Out, dest + ".zip\n");
    EXPECT_EQ(result.Err, "");
    ExpectRemains(c.Doc.Remains, dest + ".zip", f_.Out, before, f_.Tmp);
    const TPackageView view = ReadPackageView(dest + ".zip");
    const std::string scanName = c.IsScan ? c.ArchiveName : "scan.pdf";
    const std::string requestName = c.IsScan ? "a.xls" : c.ArchiveName;
    // The order in the archive is fixed: the scan, then the request files, then the manifest.
    EXPECT_EQ(view.Names, (std::vector<std::string>{scanName, requestName, "FileList.xml"}));
    EXPECT_EQ(view.Sha256.at(requestName), Sha256Sum(request));
    // The digests are taken from the files on disk, so a name that survives with the wrong data
    // behind it is still caught.
    EXPECT_EQ(view.Sha256.at(scanName), Sha256Sum(scan));
    // The manifest lists request files only; the scan is named separately in the root's Contract
    // attribute.
    EXPECT_EQ(view.ManifestFiles, std::vector<std::string>{ExtractFileName(request)});
    EXPECT_EQ(view.Root.at("Contract"), ExtractFileName(scan));
    // The manifest has the digest in capital letters while Sha256Sum gives small ones, hence
    // Upper.
    EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scan)));
}

// The last argument names each case after its Name field; without it the cases would only be
// numbered.
INSTANTIATE_TEST_SUITE_P(Cases, NameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Names whose entry would differ from the manifest's name, or that Windows cannot create:
// refused with the name's message before anything is written.
struct TRefusedNameCase {
    const char* Name;
    // Here the message counts: it is the complete text expected on the error stream, without the
    // line break.
    TDocRow Doc;
    std::string FileName; // the bytes on disk
    bool IsScan; // the odd name is the scan's, else a request file's
};

std::ostream& operator<<(std::ostream& out, const TRefusedNameCase& c)
{
    return out << c.Name;
}

const TRefusedNameCase kRefusedNameCases[] = {
    {"PathOutOfTheFolder",
     {"a request file named \"..\\..\\evil.xls\" (its entry would be a path out of the receiver's folder)",
      "Недопустимое имя файла \"..\\..\\evil.xls\": символ \"\\\" недопустим в именах файлов Windows!",
      TRemains::rmNothing},
     "..\\..\\evil.xls",
     false},
    {"TrailingBackslash",
     {"a request file name ending in a backslash (its entry would be a folder, its data lost)",
      "Недопустимое имя файла \"data\\\": символ \"\\\" недопустим в именах файлов Windows!", TRemains::rmNothing},
     "data\\",
     false},
    {"LettersCp866Lacks",
     {"a request file name with letters CP866 lacks (its entry would read \"R?sum?.xls\")",
      "Недопустимое имя файла \"Résumé.xls\": символа \"é\" нет в кодовой странице CP866!", TRemains::rmNothing},
     "Résumé.xls",
     false},
    {"SignsCp866Lacks",
     {"a request file name with signs CP866 lacks (€, ™)",
      "Недопустимое имя файла \"€uro ™.xls\": символа \"€\" нет в кодовой странице CP866!", TRemains::rmNothing},
     "€uro ™.xls",
     false},
    {"AngleBrackets",
     {"a request file name with \"<\" and \">\"",
      "Недопустимое имя файла \"<tag>.xls\": символ \"<\" недопустим в именах файлов Windows!", TRemains::rmNothing},
     "<tag>.xls",
     false},
    {"DoubleQuotes",
     {"a request file name with '\"'",
      "Недопустимое имя файла \"say \"hi\".xls\": символ \"\"\" недопустим в именах файлов Windows!",
      TRemains::rmNothing},
     "say \"hi\".xls",
     false},
    {"QuestionMark",
     {"a request file name with \"?\"",
      "Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!", TRemains::rmNothing},
     "q?.xls",
     false},
    {"Device",
     {"a request file named after a Windows device (CON.xls)",
      "Недопустимое имя файла \"CON.xls\": \"CON\" — имя устройства Windows!", TRemains::rmNothing},
     "CON.xls",
     false},
    {"TrailingDot",
     {"a request file name ending in a dot",
      "Недопустимое имя файла \"a.xls.\": имя оканчивается точкой!", TRemains::rmNothing},
     "a.xls.",
     false},
    {"TrailingSpace",
     {"a request file name ending in a space",
      "Недопустимое имя файла \"a.xls \": имя оканчивается пробелом!", TRemains::rmNothing},
     "a.xls ",
     false},
    {"ControlCharacter",
     {"a request file name with a tab",
      "Недопустимое имя файла \"a\\x09b.xls\": управляющий символ \\x09 в имени!", TRemains::rmNothing},
     "a\tb.xls",
     false},
    {"NotUtf8",
     {"a request file name that is not UTF-8 (the bytes caf\\xE9.xls on disk), once left out of the package",
      "Недопустимое имя файла \"caf\\xE9.xls\": имя не в кодировке UTF-8!", TRemains::rmNothing},
     "caf\xE9.xls",
     false},
    {"ScanName",
     {"a scan name with \"|\"",
      "Недопустимое имя файла \"scan|1.pdf\": символ \"|\" недопустим в именах файлов Windows!",
      TRemains::rmNothing},
     "scan|1.pdf",
     true},
};

const bool kRefusedNameRows = RegisterDocRows(
    65, "Names a Windows receiver cannot hold, refused before anything is written (zpack-cli)", kRefusedNameCases);

class RefusedNameTest : public ::testing::TestWithParam<TRefusedNameCase> {
protected:
    TCliFolders f_;
};

TEST_P(RefusedNameTest, IsRefusedBeforeAnythingIsWritten)
{
    const TRefusedNameCase& c = GetParam();
    const std::string scan = f_.In + (c.IsScan ? c.FileName : "scan.pdf");
    const std::string request = f_.In + (c.IsScan ? "a.xls" : c.FileName);
    WriteFile(scan, NoisyBytes(2000, 6));
    WriteWorkbook(request, "request");
    // A second request file with a good name, so that the run holds something that could be
    // packed.
    WriteWorkbook(f_.In + "b.xls", "request b");
    const auto before = Snapshot(f_.Out);

    // A bad request file comes last, after two good files, so the refusal shows that all the names
    // are checked before the package is begun.
    const TRunResult result = f_.Run({"-o", f_.Out + "p.zip", "--", scan, f_.In + "b.xls", request});

    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, std::string(c.Doc.Message) + "\n");
    // The output stream stays empty, so a script that reads the package's path from it gets none.
    EXPECT_EQ(result.Out, "");
    ExpectRemains(c.Doc.Remains, f_.Out + "p.zip", f_.Out, before, f_.Tmp);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedNameTest, ::testing::ValuesIn(kRefusedNameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The test runs the files in the order given, and that order decides which one is refused.
struct TDuplicateCase {
    const char* Name;
    TDocRow Doc;
    std::vector<std::string> Files; // under in/: the scan, then the request files
    // For two clashing inputs this is the later one. For a clash with the manifest it is the input
    // itself, even when that is the scan and comes first, because the manifest's name is taken
    // from the start.
    std::string Refused; // the file named in the refusal
};

std::ostream& operator<<(std::ostream& out, const TDuplicateCase& c)
{
    return out << c.Name;
}

// Files with clashing names are put in different folders, since one folder cannot hold the same
// name twice. The case rows cover Latin and Cyrillic letters separately, as folding only ASCII
// letters would let Заявка.xls and заявка.xls through.
const TDuplicateCase kDuplicateCases[] = {
    {"SameNameTwice",
     {"the same request file name twice (two folders); the message, then the refused path", kNameInList,
      TRemains::rmNothing},
     {"scan.pdf", "a.xls", "sub/a.xls"},
     "sub/a.xls"},
    {"RequestNamedLikeTheScan",
     {"a request file named like the scan", kNameInList, TRemains::rmNothing},
     {"scan.pdf", "sub/scan.pdf"},
     "sub/scan.pdf"},
    {"RequestNamedLikeTheManifest",
     {"a request file named \"FileList.xml\"", kNameInList, TRemains::rmNothing},
     {"scan.pdf", "a.xls", "FileList.xml"},
     "FileList.xml"},
    {"ScanNamedLikeTheManifest",
     {"a scan named \"FileList.xml\"", kNameInList, TRemains::rmNothing},
     {"FileList.xml", "a.xls"},
     "FileList.xml"},
    // Windows compares file names without regard to case: unpacked, one would overwrite the other.
    {"CaseOnly",
     {"two request names that differ only in case (a.xls, A.XLS)", kNameInList, TRemains::rmNothing},
     {"scan.pdf", "a.xls", "sub/A.XLS"},
     "sub/A.XLS"},
    {"CyrillicCaseOnly",
     {"two request names that differ only in the case of Cyrillic letters (Заявка.xls, заявка.xls)", kNameInList,
      TRemains::rmNothing},
     {"scan.pdf", "Заявка.xls", "sub/заявка.xls"},
     "sub/заявка.xls"},
    {"LikeTheManifestInOtherCase",
     {"a request file named \"filelist.XML\"", kNameInList, TRemains::rmNothing},
     {"scan.pdf", "a.xls", "filelist.XML"},
     "filelist.XML"},
    {"LikeTheScanInOtherCase",
     {"a request file named like the scan but for case (Скан.pdf, скан.PDF)", kNameInList, TRemains::rmNothing},
     {"Скан.pdf", "a.xls", "sub/скан.PDF"},
     "sub/скан.PDF"},
};

const bool kDuplicateRows =
    RegisterDocRows(70, "Duplicate names, refused before anything is written (zpack-cli)", kDuplicateCases);

class DuplicateTest : public ::testing::TestWithParam<TDuplicateCase> {
protected:
    TCliFolders f_;
};

TEST_P(DuplicateTest, IsRefusedBeforeAnythingIsWritten)
{
    const TDuplicateCase& c = GetParam();
    std::vector<std::string> arguments{"-o", f_.Out + "p.zip"};
    for (const std::string& file : c.Files) {
        // Makes in/sub for the rows that use it; for a folder that already exists the call does
        // nothing.
        std::filesystem::create_directories(ExtractFilePath(f_.In + file));
        // Plain text is enough in place of a workbook, since the names alone decide the refusal.
        WriteFile(f_.In + file, "content of " + file);
        arguments.push_back(f_.In + file);
    }
    const auto before = Snapshot(f_.Out);

    const TRunResult result = f_.Run(arguments);

    EXPECT_EQ(result.Status, 1);
    // The path in the second line is exactly the one given as the argument, which tells apart two
    // files with the same name in different folders.
    EXPECT_EQ(result.Err, std::string(c.Doc.Message) + "\n" + f_.In + c.Refused + "\n");
    EXPECT_EQ(result.Out, "");
    ExpectRemains(c.Doc.Remains, f_.Out + "p.zip", f_.Out, before, f_.Tmp);
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateTest, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Cases with a test of their own each.
struct TOtherCase {
    // Kept in a struct under the same field name as in the other tables, as all of them go to
    // RegisterDocRows.
    TDocRow Doc;
};

// The tests below use these rows by index, 0 to 5, in the order they stand here. A row added in
// the middle shifts the later ones, and a test would then check the remains or the message of
// another case.
const TOtherCase kOtherCases[] = {
    {{"a scan of 0 bytes: packed empty, with the SHA-256 of the empty message", "", TRemains::rmSaved}},
    {{"1,000 request files", "", TRemains::rmSaved}},
    {{"relative paths, and paths with \".\" and \"..\" segments, for the inputs and the package", "",
      TRemains::rmSaved}},
    {{"a path whose \"..\" follows a symbolic link to a folder: the package holds the file the system opens, the "
      "one that was hashed",
      "", TRemains::rmSaved}},
    {{"the scan and a request file in a folder whose name is not UTF-8 (caf\\xE9): the paths' bytes pass unchanged, "
      "both are packed",
      "", TRemains::rmSaved}},
    {{"$TMPDIR names no folder, and no scan is given: the selections' message comes before any folder error",
      "Нет файла скана документа!", TRemains::rmNothing}},
};

const bool kOtherRows = RegisterDocRows(80, "Sizes, counts and paths (zpack-cli)", kOtherCases);

class OtherInputTest : public ::testing::Test {
protected:
    TCliFolders f_;
    // Members are initialised in the order of their declaration, so f_ has to stay above dest_ and
    // before_, which both read its folders.
    std::string dest_ = f_.Out + "p.zip";
    // Recorded while the fixture is built, before the test's body runs, so a body must not put
    // files of its own into the output folder.
    std::map<std::string, std::string> before_ = Snapshot(f_.Out);
};

TEST_F(OtherInputTest, EmptyScan)
{
    WriteFile(f_.In + "scan.pdf", "");
    WriteWorkbook(f_.In + "a.xls", "request A");
    const TRunResult result = f_.Run({"-o", dest_, f_.In + "scan.pdf", f_.In + "a.xls"});
    EXPECT_EQ(result.Status, 0) << result.Err;
    ExpectRemains(kOtherCases[0].Doc.Remains, dest_, f_.Out, before_, f_.Tmp);
    const TPackageView view = ReadPackageView(dest_);
    // The scan must still have an entry of its own, with size zero; at() throws if the entry was
    // left out.
    EXPECT_EQ(view.Sizes.at("scan.pdf"), 0u);
    // The SHA-256 of the empty message, in the capital letters the manifest uses.
    EXPECT_EQ(view.Root.at("SHA256Hash"), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

TEST_F(OtherInputTest, AThousandRequestFiles)
{
    WriteFile(f_.In + "scan.pdf", NoisyBytes(1000, 8));
    std::vector<std::string> arguments{"-o", dest_, f_.In + "scan.pdf"};
    std::vector<std::string> names;
    // 7919 has no common factor with 1000, so i * 7919 % 1000 takes each value from 0 to 999 once:
    // 0, 919, 838, 757 and so on. No name repeats, which would be refused as a duplicate, and the
    // largest product, about 7.9 million, fits an int.
    for (int i = 0; i < 1000; ++i) {
        // Not in sorted order, so that the package's order is the arguments' and no other.
        const std::string name = "r" + std::to_string((i * 7919) % 1000) + ".xls";
        // Each workbook holds its own name, so data stored under the wrong entry would change the
        // digest.
        WriteWorkbook(f_.In + name, "request " + name);
        arguments.push_back(f_.In + name);
        names.push_back(name);
    }
    const TRunResult result = f_.Run(arguments);
    EXPECT_EQ(result.Status, 0) << result.Err;
    ExpectRemains(kOtherCases[1].Doc.Remains, dest_, f_.Out, before_, f_.Tmp);
    const TPackageView view = ReadPackageView(dest_);
    std::vector<std::string> expected{"scan.pdf"};
    expected.insert(expected.end(), names.begin(), names.end());
    expected.push_back("FileList.xml");
    EXPECT_EQ(view.Names, expected);
    // The manifest must keep the order of the arguments too, without the scan and without itself.
    EXPECT_EQ(view.ManifestFiles, names);
    // One file from the middle is compared in full, to tie its name to its data.
    EXPECT_EQ(view.Sha256.at(names[500]), Sha256Sum(f_.In + names[500]));
}

TEST_F(OtherInputTest, RelativePathsWithDotSegments)
{
    // The system follows in//sub/.. only if sub really exists, so the folder is needed although
    // nothing is put in it.
    std::filesystem::create_directories(f_.In + "sub");
    WriteFile(f_.In + "scan.pdf", NoisyBytes(3000, 9));
    WriteWorkbook(f_.In + "a.xls", "request A");
    // The paths come down to out/p, in/scan.pdf and in/a.xls, and ".zip" is added to the first.
    const TRunResult result = f_.Run({"-o", "./out/../out/./p", "./in/./scan.pdf", "in//sub/.././a.xls"});
    EXPECT_EQ(result.Status, 0) << result.Err;
    // The printed path has lost the "." and ".." segments and equals the plain destination.
    EXPECT_EQ(result.Out, dest_ + "\n");
    ExpectRemains(kOtherCases[2].Doc.Remains, dest_, f_.Out, before_, f_.Tmp);
    const TPackageView view = ReadPackageView(dest_);
    EXPECT_EQ(view.Names, (std::vector<std::string>{"scan.pdf", "a.xls", "FileList.xml"}));
    EXPECT_EQ(view.Sha256.at("scan.pdf"), Sha256Sum(f_.In + "scan.pdf"));
}

TEST_F(OtherInputTest, DotDotAfterALinkedFolder)
{
    // in/jump -> far/deep, so the system reads in/jump/../scan.pdf as far/scan.pdf, while
    // resolving ".." by text would give in/scan.pdf, another file.
    std::filesystem::create_directories(f_.Dir / "far/deep");
    // The link leads two levels down, so that ".." after it ends in far, a folder that differs
    // from in.
    MakeSymlink(f_.Dir / "far/deep", f_.In + "jump");
    WriteFile(f_.Dir / "far/scan.pdf", NoisyBytes(4000, 10));
    // Both scans are 4000 bytes long, so picking the wrong one shows in the digest and not in the
    // size.
    WriteFile(f_.In + "scan.pdf", NoisyBytes(4000, 11));
    WriteWorkbook(f_.Dir / "far/a.xls", "far request");
    WriteWorkbook(f_.In + "a.xls", "near request");
    const TRunResult result = f_.Run({"-o", dest_, "in/jump/../scan.pdf", "in/jump/../a.xls"});
    EXPECT_EQ(result.Status, 0) << result.Err;
    ExpectRemains(kOtherCases[3].Doc.Remains, dest_, f_.Out, before_, f_.Tmp);
    const TPackageView view = ReadPackageView(dest_);
    // The manifest and the archive are both compared with this one digest. Hashing the file in one
    // place and packing the file in the other would give a package whose manifest contradicts its
    // own scan.
    const std::string hashed = Sha256Sum(f_.Dir / "far/scan.pdf");
    EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(hashed));
    EXPECT_EQ(view.Sha256.at("scan.pdf"), hashed) << "the manifest's digest is not that of the packed scan";
    EXPECT_EQ(view.Sha256.at("a.xls"), Sha256Sum(f_.Dir / "far/a.xls"));
}

TEST_F(OtherInputTest, AFolderNameThatIsNotUtf8)
{
    // The byte E9 would begin a sequence of three bytes in UTF-8, but a slash follows, so the path
    // is not valid UTF-8. It is accepted in a folder and refused in a file's name, because only
    // file names go into the package.
    const std::string folder = f_.In + "caf\xE9/";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "scan.pdf", NoisyBytes(3000, 12));
    WriteWorkbook(folder + "a.xls", "request A");
    // The scan is given by the path the test built and the request file by a relative one, so the
    // odd byte has to survive in both forms.
    const TRunResult result = f_.Run({"-o", folder + "p", folder + "scan.pdf", "in/caf\xE9/a.xls"});
    EXPECT_EQ(result.Status, 0) << result.Err;
    // The package goes into that folder too.
    EXPECT_EQ(result.Out, folder + "p.zip\n");
    ExpectRemains(kOtherCases[4].Doc.Remains, folder + "p.zip", f_.Out, before_, f_.Tmp);
    const TPackageView view = ReadPackageView(folder + "p.zip");
    EXPECT_EQ(view.Names, (std::vector<std::string>{"scan.pdf", "a.xls", "FileList.xml"}));
    EXPECT_EQ(view.ManifestFiles, std::vector<std::string>{"a.xls"});
    EXPECT_EQ(view.Sha256.at("a.xls"), Sha256Sum(folder + "a.xls"));
    EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(folder + "scan.pdf")));
}

TEST_F(OtherInputTest, ATmpdirThatNamesNoFolderComesAfterTheSelections)
{
    WriteWorkbook(f_.In + "a.xls", "request A");
    // This folder is never created; the run is told to use it for its temporary files.
    const std::string nowhere = f_.Dir / "nowhere/";
    // RunCli is called directly because it takes the temporary folder as an argument, which f_.Run
    // does not.
    const TRunResult result = RunCli(f_.Dir.Path(), nowhere, {"-o", dest_, "", f_.In + "a.xls"});
    EXPECT_EQ(result.Status, 1);
    // The whole error stream is compared, so a further line about the missing folder would fail
    // the test as well.
    EXPECT_EQ(result.Err, std::string(kOtherCases[5].Doc.Message) + "\n");
    ExpectRemains(kOtherCases[5].Doc.Remains, dest_, f_.Out, before_, nowhere);
    // The program must not make the missing folder itself on the way to its refusal.
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

} // namespace
} // namespace zpack::test
