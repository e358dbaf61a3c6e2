// Package assembly: paths, validation, the manifest with the scan's digest, the entry list.
#include "package/PackageAssembly.h"

#include "hash/HashEngine.h"
#include "package/RequestList.h"
#include "platform/FileTime.h"
#include "platform/posix/SysCalls.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace zpack {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TTestDir;
using test::Upper;
using test::WriteFile;

// The saved manifest as Python's XML reader sees it: one "key=value" line per root
// attribute, then "File=name|size|hash" per entry.
std::vector<std::string> ReadManifest(const std::string& path)
{
    // ElementTree gives a namespaced tag as "{uri}name", which is why the root line expected below
    // carries the schema address. The attributes come out in the script's fixed order, so tests
    // can pick them by index: 1 is TypeZ, 2 is Contract, 3 is SHA256Hash. An absent attribute
    // prints as "None" and still takes its line.
    static constexpr const char* kScript = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print("root=" + root.tag)
for key in ("TypeZ", "Contract", "SHA256Hash"):
    print(key + "=" + str(root.get(key)))
for f in root:
    print("File=%s|%s|%s" % (f.get("FileName"), f.get("FileSize"), f.get("SHA256Hash")))
)";
    std::string output;
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a vector. After a failed run the lines are built from whatever output
    // there is.
    EXPECT_EQ(RunCommand("python3 -c " + ShellQuote(kScript) + " " + ShellQuote(path), &output, false), 0);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MakePackagePathsTest, NamesTheManifestAndTheArchiveInTheGivenFolder)
{
    // The clock is read on both sides of the call, so the number in the archive name is held to a
    // range. Comparing with a single reading would fail whenever the second changed in between.
    const std::int64_t before = LocalUnixSeconds();
    const TPackagePaths paths = MakePackagePaths("/var/build/zpack-1");
    const std::int64_t after = LocalUnixSeconds();

    EXPECT_EQ(paths.ManifestPath, "/var/build/zpack-1/FileList.xml");
    const std::string prefix = "/var/build/zpack-1/Z_";
    // rfind with start 0 can match only at the very beginning, so this is a "starts with" check.
    // It and the next two checks are ASSERTs because the substr arithmetic below relies on them.
    ASSERT_EQ(paths.ArchivePath.rfind(prefix, 0), 0u) << paths.ArchivePath;
    // The 4 is the length of ".zip". Requiring more than prefix and extension leaves at least one
    // digit; with none, all_of would pass on the empty string and stoll would throw.
    ASSERT_GT(paths.ArchivePath.size(), prefix.size() + 4);
    ASSERT_EQ(paths.ArchivePath.substr(paths.ArchivePath.size() - 4), ".zip");
    const std::string digits = paths.ArchivePath.substr(prefix.size(), paths.ArchivePath.size() - prefix.size() - 4);
    ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        << digits;
    const std::int64_t seconds = std::stoll(digits);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

TEST(MakePackagePathsTest, TheArchiveNameOfAFixedLocalTime)
{
    // The name's number is the local wall-clock time read as UTC, rounded to the second.
    const TLocalDateTime noon{2014, 1, 3, 12, 0, 0, 400};
    // The two times differ only in milliseconds. 12:00:00.400 rounds down to 1388750400, and
    // 12:00:00.600 rounds up to 1388750401.
    const TLocalDateTime later{2014, 1, 3, 12, 0, 0, 600};
    EXPECT_EQ("Z_" + std::to_string(LocalUnixSeconds(noon)) + ".zip", "Z_1388750400.zip");
    EXPECT_EQ(LocalUnixSeconds(later), 1388750401);
    // A folder given without its final separator gets one.
    EXPECT_EQ(MakePackagePaths("/tmp/b").ManifestPath, "/tmp/b/FileList.xml");
}

struct TKindCase {
    std::int32_t TabIndex;
    const char* Kind;
};

std::ostream& operator<<(std::ostream& out, const TKindCase& c)
{
    return out << "tab " << c.TabIndex << " -> " << c.Kind;
}

class RequestKindTest : public ::testing::TestWithParam<TKindCase> {};

TEST_P(RequestKindTest, FollowsTheTabIndex)
{
    EXPECT_EQ(RequestKindForTab(GetParam().TabIndex), GetParam().Kind);
}

// Tabs 0 to 2 have their own kinds. The nearest values outside, -1 and 3, and both ends of the int
// range must fall back to "Z", so a lookup by index has to check both bounds.
INSTANTIATE_TEST_SUITE_P(Tabs, RequestKindTest,
                         ::testing::Values(TKindCase{0, "ZTime"}, TKindCase{1, "ZMatr"}, TKindCase{2, "ZAuto"},
                                           TKindCase{-1, "Z"}, TKindCase{3, "Z"}, TKindCase{INT_MIN, "Z"},
                                           TKindCase{INT_MAX, "Z"}));

class PackageAssemblyTest : public ::testing::Test {
protected:
    // The member initializers have run before this body, so dir_ and scan_ can be used here. The
    // scan is 100011 bytes long, 100000 times "s" and an 11-byte tail.
    PackageAssemblyTest()
    {
        std::filesystem::create_directories(dir_ / "in");
        std::filesystem::create_directories(dir_ / "r");
        std::filesystem::create_directories(dir_ / "app");
        WriteFile(scan_, std::string(100000, 's') + "end of scan");
    }

    // dir_ must stay the first member: scan_ and manifest_ are built from it, and members are
    // initialized in the order of their declaration.
    TTestDir dir_;
    std::string scan_ = dir_ / "in/scan.pdf";
    std::string manifest_ = dir_ / "app/FileList.xml";
};

struct TValidationCase {
    const char* Name;
    const char* Scan; // relative to the test folder; "" stays empty
    std::vector<const char*> Requests;
    const char* Message; // nullptr: passes
};

std::ostream& operator<<(std::ostream& out, const TValidationCase& c)
{
    return out << c.Name;
}

// The parameter comes in through WithParamInterface because TestWithParam is itself derived from
// ::testing::Test, and together with the fixture that would give two Test bases.
class ValidationTest : public PackageAssemblyTest, public ::testing::WithParamInterface<TValidationCase> {};

TEST_P(ValidationTest, ChecksTheScanFirstThenTheNumberOfRequests)
{
    const TValidationCase& c = GetParam();
    // An empty Scan is handed over as an empty string. Joined to the test folder it would become a
    // path there, and the case of no selected scan would go untested.
    const std::string scan = *c.Scan == '\0' ? std::string() : dir_ / c.Scan;
    std::vector<std::string> requests;
    for (const char* request : c.Requests)
        requests.push_back(dir_ / request);
    // The null test has to come first, since Message is the text that EXPECT_THROW_MSG compares
    // with.
    if (c.Message == nullptr)
        EXPECT_NO_THROW(ValidateSelections(scan, requests));
    else
        EXPECT_THROW_MSG(ValidateSelections(scan, requests), EPackageError, c.Message);
}

// The first row breaks both rules and expects the scan's message, which fixes the order of the
// checks. The folder row shows that an existing path is not enough for a scan.
INSTANTIATE_TEST_SUITE_P(
    Selections, ValidationTest,
    ::testing::Values(TValidationCase{"EmptyScanAndNoRequests", "", {}, kNoScanDocument},
                      TValidationCase{"EmptyScan", "", {"r/a.xls"}, kNoScanDocument},
                      TValidationCase{"MissingScan", "in/none.pdf", {"r/a.xls"}, kNoScanDocument},
                      TValidationCase{"ScanIsAFolder", "in", {"r/a.xls"}, kNoScanDocument},
                      TValidationCase{"NoRequests", "in/scan.pdf", {}, kNoRequestFiles},
                      // Only the number of rows counts: missing request files pass.
                      TValidationCase{"RequestsMissing", "in/scan.pdf", {"r/none.xls"}, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PackageAssemblyTest, TheExampleOfOneExistingAndOneMissingRequest)
{
    WriteFile(dir_ / "r/a.xls", "request a");
    // b.xls is not written, so it must be missing from both the entry list and the manifest.
    const std::vector<std::string> requests = {dir_ / "r/a.xls", dir_ / "r/b.xls"};
    TArchiveEntryList entries;
    const auto root = NewFileList();
    AssemblePackage(*root, scan_, requests, -1, manifest_, entries);

    // An entry pairs the bare file name used in the archive with the full path of its source. The
    // order is the scan, the requests that exist, then the manifest.
    const TArchiveEntryList expected = {
        {"scan.pdf", scan_}, {"a.xls", dir_ / "r/a.xls"}, {"FileList.xml", manifest_}};
    EXPECT_EQ(entries, expected);
    // A request is listed with size -1 and NOCALC in place of a digest; the scan's digest is the
    // one that is calculated, and it sits on the root. Tab -1 gives the kind "Z".
    EXPECT_EQ(ReadManifest(manifest_),
              (std::vector<std::string>{"root={http://tempuri.org/XMLSchema.xsd}FileList", "TypeZ=Z",
                                        "Contract=scan.pdf", "SHA256Hash=" + Upper(test::Sha256Sum(scan_)),
                                        "File=a.xls|-1|NOCALC"}));
}

TEST_F(PackageAssemblyTest, TheTabChoosesTheRequestKindInTheManifest)
{
    WriteFile(dir_ / "r/a.xls", "request a");
    TArchiveEntryList entries;
    const auto root = NewFileList();
    AssemblePackage(*root, scan_, {dir_ / "r/a.xls"}, 2, manifest_, entries);
    EXPECT_EQ(ReadManifest(manifest_).at(1), "TypeZ=ZAuto");
}

TEST_F(PackageAssemblyTest, AnEmptyScanCarriesTheDigestOfTheEmptyMessageInUpperCase)
{
    WriteFile(scan_, "");
    WriteFile(dir_ / "r/a.xls", "request a");
    TArchiveEntryList entries;
    const auto root = NewFileList();
    AssemblePackage(*root, scan_, {dir_ / "r/a.xls"}, -1, manifest_, entries);
    EXPECT_EQ(root->GetSHA256Hash(), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(ReadManifest(manifest_).at(3), "SHA256Hash=" + Upper(test::Sha256Sum(scan_)));
}

TEST_F(PackageAssemblyTest, RequestFilesThatVanishedAreLeftOutWithoutAWord)
{
    // A folder with a request's name exists on disk but is no regular file. It is skipped like the
    // missing path, so a plain existence check would not do.
    std::filesystem::create_directories(dir_ / "r/folder.xls");
    const std::vector<std::string> requests = {dir_ / "r/gone.xls", dir_ / "r/folder.xls"};
    TArchiveEntryList entries;
    const auto root = NewFileList();
    AssemblePackage(*root, scan_, requests, -1, manifest_, entries);

    EXPECT_EQ(entries, (TArchiveEntryList{{"scan.pdf", scan_}, {"FileList.xml", manifest_}}));
    EXPECT_EQ(root->Count(), 0);
    EXPECT_EQ(ReadManifest(manifest_).size(), 4u); // the root line and three attributes, no File
}

// File names as a Windows receiver must hold them, checked after the two messages of the
// selections and before anything is read or written.
struct TNameRuleCase {
    const char* Name;
    std::string Scan; // under in/; created unless it starts with "missing"
    std::vector<std::string> Requests; // under the test folder, each created
    std::string Message; // empty: accepted
};

std::ostream& operator<<(std::ostream& out, const TNameRuleCase& c)
{
    return out << c.Name;
}

// Builds the full refusal text. The name is passed as the message shows it, which can differ from
// the bytes on disk: the byte E9 that is not valid UTF-8 appears as the four characters \xE9.
std::string Refused(const std::string& shown, const std::string& reason)
{
    return "Недопустимое имя файла \"" + shown + "\": " + reason + "!";
}

// Starts with the closing quote, so a row supplies the opening quote and the character. This
// constant must stay above the table: objects of one source file are initialized in order of
// definition, and the rows read it while they are built.
const std::string kNotWindows = "\" недопустим в именах файлов Windows";

// A backslash is an ordinary character in a POSIX file name, so the first backslash row creates
// one file inside r/ and does not climb out of it. Names clash without regard to case, Cyrillic
// included, whatever their folders, and the scan and FileList.xml take part. REQUES~1.XLS clashes
// because it has the form of the 8.3 short name Windows can give request_number_one.xls: six
// characters, a tilde and a number.
const TNameRuleCase kNameRuleCases[] = {
    {"OrdinaryNames", "скан №1.pdf", {"r/Заявка №5 (ёлка).xls", "r/a=b.xls", "r2/A.xls.xls"}, ""},
    {"PathOutOfTheFolder", "scan.pdf", {"r/..\\..\\evil.xls"}, Refused("..\\..\\evil.xls", "символ \"\\" + kNotWindows)},
    {"TrailingBackslash", "scan.pdf", {"r/a.xls", "r/dir\\"}, Refused("dir\\", "символ \"\\" + kNotWindows)},
    {"NotInCp866", "scan.pdf", {"r/Résumé.xls"}, Refused("Résumé.xls", "символа \"é\" нет в кодовой странице CP866")},
    {"Question", "scan.pdf", {"r/q?.xls"}, Refused("q?.xls", "символ \"?" + kNotWindows)},
    {"Device", "scan.pdf", {"r/CON.xls"}, Refused("CON.xls", "\"CON\" — имя устройства Windows")},
    {"NotUtf8", "scan.pdf", {"r/caf\xE9.xls"}, Refused("caf\\xE9.xls", "имя не в кодировке UTF-8")},
    {"TrailingSpace", "scan.pdf", {"r/a.xls "}, Refused("a.xls ", "имя оканчивается пробелом")},
    {"ScanName", "scan:1.pdf", {"r/a.xls"}, Refused("scan:1.pdf", "символ \":" + kNotWindows)},
    {"CaseOnly", "scan.pdf", {"r/A.xls", "r/a.xls"}, kNameInList},
    {"CyrillicCaseOnly", "scan.pdf", {"r/Заявка.xls", "r2/заявка.xls"}, kNameInList},
    {"SameNameTwoFolders", "scan.pdf", {"r/a.xls", "r2/a.xls"}, kNameInList},
    {"LikeTheScan", "Scan.pdf", {"r/SCAN.PDF"}, kNameInList},
    {"LikeTheManifest", "scan.pdf", {"r/filelist.xml"}, kNameInList},
    {"ScanLikeTheManifest", "FileList.XML", {"r/a.xls"}, kNameInList},
    {"ShortNameOfAnother", "scan.pdf", {"r/request_number_one.xls", "r/REQUES~1.XLS"}, kNameInList},
    {"ConsoleDevice", "scan.pdf", {"r/CONOUT$.xls"}, Refused("CONOUT$.xls", "\"CONOUT$\" — имя устройства Windows")},
    // The first file refused gives the message.
    {"FirstRefusalSpeaks", "scan.pdf", {"r/a.xls", "r2/a.xls", "r/q?.xls"}, kNameInList},
    // The two messages of the selections come first.
    {"NoScanBeforeNames", "missing?.pdf", {"r/q?.xls"}, kNoScanDocument},
    {"NoRequestsBeforeNames", "scan?.pdf", {}, kNoRequestFiles},
};

class NameRuleTest : public PackageAssemblyTest, public ::testing::WithParamInterface<TNameRuleCase> {};

TEST_P(NameRuleTest, RefusesWhatWindowsCannotHoldBeforeWritingAnything)
{
    const TNameRuleCase& c = GetParam();
    // The fixture makes no r2, which the rows need for putting equal or similar names in two
    // folders.
    std::filesystem::create_directories(dir_ / "r2");
    // The division binds tighter than the plus, so the name is appended to the finished path of
    // in/, whose trailing slash must therefore stay.
    const std::string scan = dir_ / "in/" + c.Scan;
    if (c.Scan.rfind("missing", 0) != 0)
        WriteFile(scan, "scan " + c.Scan);
    std::vector<std::string> requests;
    for (const std::string& request : c.Requests) {
        requests.push_back(dir_ / request);
        WriteFile(requests.back(), "request " + request);
    }

    TArchiveEntryList entries;
    const auto root = NewFileList();
    if (c.Message.empty()) {
        EXPECT_NO_THROW(ValidateSelections(scan, requests));
        AssemblePackage(*root, scan, requests, -1, manifest_, entries);
        // The two extra entries are the scan and the manifest. The accepted row has three
        // requests, so it gives five entries, while Count() covers requests alone and gives 3.
        EXPECT_EQ(entries.size(), requests.size() + 2);
        EXPECT_EQ(root->Count(), static_cast<int>(requests.size()));
        return;
    }
    EXPECT_THROW_MSG(ValidateSelections(scan, requests), EPackageError, c.Message);
    // Rows expecting a selection message end here; the checks of AssemblePackage below are for
    // refused names.
    if (c.Message == kNoScanDocument || c.Message == kNoRequestFiles)
        return;
    // The library checks again: no caller builds a package whose names its manifest lacks.
    EXPECT_THROW_MSG(AssemblePackage(*root, scan, requests, -1, manifest_, entries), EPackageError, c.Message);
    // A refusal must come before the first change: no entry is added, the contract stays unset and
    // no manifest file appears.
    EXPECT_EQ(entries, TArchiveEntryList{});
    EXPECT_EQ(root->GetContract(), "");
    EXPECT_FALSE(std::filesystem::exists(manifest_));
}

INSTANTIATE_TEST_SUITE_P(Names, NameRuleTest, ::testing::ValuesIn(kNameRuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The scan's open fails as it would for a file this user may not read.
std::string gUnreadablePath;

// Stands in for open and has its exact parameters, so the path to refuse comes from the global.
// The match is by exact text; other paths go to the real call, which keeps the request files and
// the manifest working.
int OpenRefusingOnePath(const char* path, int flags, mode_t mode)
{
    if (gUnreadablePath == path) {
        errno = EACCES;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

// Fails as a full disk does. errno has to be set, because the expected error text is the system's
// wording for it.
ssize_t WriteNoSpace(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(PackageAssemblyTest, AnUnreadableScanFailsWithTheHashErrorAndSavesNoManifest)
{
    WriteFile(dir_ / "r/a.xls", "request a");
    gUnreadablePath = scan_;
    // The guard is created before the call is replaced and lives until the test ends, also when
    // the test leaves early.
    const TSysCallsOverride restore;
    SysCalls().open = OpenRefusingOnePath;
    TArchiveEntryList entries;
    const auto root = NewFileList();
    // The digest is taken before the manifest is saved, so a scan that cannot be opened leaves no
    // file behind.
    EXPECT_THROW_MSG(AssemblePackage(*root, scan_, {dir_ / "r/a.xls"}, -1, manifest_, entries), EHashError,
                     "Permission denied");
    EXPECT_FALSE(std::filesystem::exists(manifest_));
}

TEST_F(PackageAssemblyTest, PlanningReadsNoContentAndTheOpenCheckGivesTheHashError)
{
    WriteFile(dir_ / "r/a.xls", "request a");
    gUnreadablePath = scan_;
    const TSysCallsOverride restore;
    SysCalls().open = OpenRefusingOnePath;
    TArchiveEntryList entries;
    const auto root = NewFileList();
    // Planning succeeds although opening the scan would be refused, which shows that it does not
    // open it. The vanished request is already dropped at this stage.
    PlanPackage(*root, scan_, {dir_ / "r/a.xls", dir_ / "r/gone.xls"}, -1, entries);

    // The manifest has no entry yet and the digest is empty; CompleteManifest supplies both later.
    EXPECT_EQ(entries, (TArchiveEntryList{{"scan.pdf", scan_}, {"a.xls", dir_ / "r/a.xls"}}));
    EXPECT_EQ(root->GetContract(), "scan.pdf");
    EXPECT_EQ(root->GetSHA256Hash(), "");
    EXPECT_EQ(root->Count(), 1);
    EXPECT_FALSE(std::filesystem::exists(manifest_));
    // Written as try and catch because the error code is checked as well as the text. ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        CheckScanOpens(scan_);
        ADD_FAILURE() << "the scan opened";
    } catch (const EHashError& error) {
        EXPECT_EQ(error.ErrorCode(), kHashFileOpenError);
        EXPECT_STREQ(error.what(), "Permission denied");
    }
    // The replaced open is still installed, but the scan's path no longer matches, so the call
    // reaches the real one.
    gUnreadablePath.clear();
    EXPECT_NO_THROW(CheckScanOpens(scan_));
}

TEST_F(PackageAssemblyTest, TheManifestCompletedLaterHasTheSameBytes)
{
    // The build command plans first and sets the digest once the scan is packed; the
    // manifest's bytes are those of the assembly in one step.
    WriteFile(dir_ / "r/a.xls", "request a");
    WriteFile(dir_ / "r/b.xls", "request b");
    const std::vector<std::string> requests = {dir_ / "r/a.xls", dir_ / "r/b.xls"};
    TArchiveEntryList once;
    AssemblePackage(*NewFileList(), scan_, requests, 1, manifest_, once);
    const std::string expected = ReadFile(manifest_);

    TArchiveEntryList later;
    const auto root = NewFileList();
    PlanPackage(*root, scan_, requests, 1, later);
    // Requires the root and the entries that PlanPackage filled. It sets the digest, saves the
    // file and appends the manifest's entry.
    CompleteManifest(*root, ScanDigestText(scan_), dir_ / "app/later.xml", later);
    EXPECT_EQ(ReadFile(dir_ / "app/later.xml"), expected);
    // The entry is called FileList.xml even though the file on disk is later.xml: the name in the
    // archive does not follow the path.
    EXPECT_EQ(later.back(), (TArchiveEntry{"FileList.xml", dir_ / "app/later.xml"}));
    EXPECT_EQ(later.size(), once.size());
}

TEST_F(PackageAssemblyTest, AManifestThatCannotBeWrittenFailsWithTheXmlError)
{
    WriteFile(dir_ / "r/a.xls", "request a");
    const TSysCallsOverride restore;
    // Replaced after the request file is written, so the failure hits the saving of the manifest
    // and not the setup.
    SysCalls().write = WriteNoSpace;
    TArchiveEntryList entries;
    const auto root = NewFileList();
    EXPECT_THROW_MSG(AssemblePackage(*root, scan_, {dir_ / "r/a.xls"}, -1, manifest_, entries), EXMLDocError,
                     "Cannot write file \"" + manifest_ + "\". No space left on device");
    // The failed save must not leave an empty or partial manifest at its path.
    EXPECT_FALSE(std::filesystem::exists(manifest_));
}

} // namespace
} // namespace zpack
