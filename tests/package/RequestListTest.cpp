// The duplicate test of the request list.
#include "package/RequestList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zpack {
namespace {

// Scan and Candidate are paths, and an empty Scan means that no scan is chosen yet. Duplicate is
// the expected answer to whether Candidate's file name clashes with the scan, a row of Requests or
// the manifest.
struct TDuplicateCase {
    const char* Name;
    const char* Scan;
    std::vector<std::string> Requests;
    const char* Candidate;
    bool Duplicate;
};

std::ostream& operator<<(std::ostream& out, const TDuplicateCase& c)
{
    return out << c.Name;
}

class IsNameInListTest : public ::testing::TestWithParam<TDuplicateCase> {};

TEST_P(IsNameInListTest, ComparesFileNamesOnly)
{
    const TDuplicateCase& c = GetParam();
    EXPECT_EQ(IsNameInList(c.Scan, c.Requests, c.Candidate), c.Duplicate);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, IsNameInListTest,
    ::testing::Values(
        TDuplicateCase{"SameNameOtherFolder", "", {"/a/a.xls"}, "/b/a.xls", true},
        // Windows compares file names without regard to case, Cyrillic included.
        TDuplicateCase{"LatinCase", "", {"/a/a.xls"}, "/a/A.xls", true},
        TDuplicateCase{"CyrillicCase", "", {"/a/Заявка.xls"}, "/b/заявка.XLS", true},
        TDuplicateCase{"YoCase", "", {"/a/ёлка.xls"}, "/b/ЁЛКА.xls", true},
        TDuplicateCase{"EAndYoDiffer", "", {"/a/елка.xls"}, "/b/ёлка.xls", false},
        TDuplicateCase{"LatinAndCyrillicLookAlikesDiffer", "", {"/a/A.xls"}, "/b/А.xls", false},
        TDuplicateCase{"ScanInOtherCase", "/s/Scan.PDF", {}, "/r/scan.pdf", true},
        TDuplicateCase{"SameAsTheScan", "/s/x.pdf", {}, "/other/x.pdf", true},
        TDuplicateCase{"OtherExtensionThanTheScan", "/s/x.pdf", {}, "/s/x.xls", false},
        TDuplicateCase{"AnyRowOfTheList", "/s/x.pdf", {"/a/1.xls", "/a/2.xls", "/a/3.xls"}, "/c/3.xls", true},
        TDuplicateCase{"NotInTheList", "/s/x.pdf", {"/a/1.xls", "/a/2.xls"}, "/a/4.xls", false},
        TDuplicateCase{"EmptyScanMatchesNothing", "", {}, "/a/b.xls", false},
        TDuplicateCase{"EmptyCandidateNameMatchesNothing", "", {}, "/a/", false},
        // The archive carries the manifest under this name.
        TDuplicateCase{"TheManifestName", "/s/x.pdf", {}, "/a/FileList.xml", true},
        TDuplicateCase{"TheManifestNameInOtherCase", "/s/x.pdf", {}, "/a/filelist.xml", true},
        TDuplicateCase{"TheManifestNameInCapitals", "", {}, "/a/FILELIST.XML", true},
        TDuplicateCase{"OnlyLikeTheManifest", "", {}, "/a/FileList.xml.xls", false},
        TDuplicateCase{"FolderNameIsNotAFileName", "/s/x.pdf", {"/a.xls/b.xls"}, "/c/a.xls", false},
        // On a volume with short names, REQUES~1.XLS opens the file request_number_one.xls,
        // whichever of the two is listed first.
        TDuplicateCase{"ShortNameOfAListedFile", "", {"/a/request_number_one.xls"}, "/b/reques~1.XLS", true},
        TDuplicateCase{"LongNameOfAListedShortName", "", {"/a/REQUES~1.XLS"}, "/b/Request number one.xls", true},
        TDuplicateCase{"ShortNameWithAHash", "", {"/a/request_number_one.xls"}, "/b/RE1F2A~1.XLS", true},
        TDuplicateCase{"ShortNameOfTheScan", "/s/Скан документа.pdf", {}, "/b/СКАНДО~2.PDF", true},
        TDuplicateCase{"ShortNameOfAFourLetterExtension", "", {"/a/a.xlsx"}, "/b/A~1.XLS", true},
        TDuplicateCase{"OtherExtension", "", {"/a/request_number_one.xls"}, "/b/REQUES~1.TXT", false},
        TDuplicateCase{"OtherStart", "", {"/a/request_number_one.xls"}, "/b/REQUEX~1.XLS", false},
        // A name that is a valid short name itself gets no other.
        TDuplicateCase{"ShortEnoughAlready", "", {"/a/report.xls"}, "/b/REPORT~1.XLS", false},
        TDuplicateCase{"TildeWithoutNumber", "", {"/a/request_number_one.xls"}, "/b/REQUES~.XLS", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The order of the calls matters, as each answer depends on the names taken before it. Admit
// returns an empty string when it takes a name and a message when it refuses; Add tells the same
// by true or false. The manifest's name counts as taken in a new object, before anything is added.
TEST(TakenNames, AdmitsEachNameOnceAndTheManifestNever)
{
    TTakenNames taken;
    EXPECT_TRUE(taken.Contains("/x/filelist.XML"));
    EXPECT_FALSE(taken.Contains("/x/a.xls"));
    EXPECT_EQ(taken.Admit("/x/a.xls"), "");
    EXPECT_TRUE(taken.Contains("/y/A.XLS"));
    EXPECT_EQ(taken.Admit("/y/A.xls"), kNameInList);
    EXPECT_EQ(taken.Admit("/z/fileLIST.xml"), kNameInList);
    EXPECT_FALSE(taken.Add("/w/a.xls"));
    EXPECT_TRUE(taken.Add("/w/b.xls"));
    // A path that ends in "/" has an empty file name, which matches nothing.
    EXPECT_FALSE(taken.Contains("/w/"));
}

TEST(TakenNames, TheNameRuleSpeaksFirstAndARefusedNameIsNotTaken)
{
    TTakenNames taken;
    ASSERT_EQ(taken.Admit("/x/a.xls"), "");
    // a.xls is already taken here, yet the answer is about the trailing dot and not kNameInList,
    // so the name rule is applied before the list is searched.
    EXPECT_EQ(taken.Admit("/x/a.xls."), "Недопустимое имя файла \"a.xls.\": имя оканчивается точкой!");
    EXPECT_EQ(taken.Admit("/x/q?.xls"),
              "Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!");
    // Had the refused name been recorded, this would be true, and a name that never entered the
    // list would block a later one.
    EXPECT_FALSE(taken.Contains("/y/q?.xls"));
    // Two names that CP866 cannot hold would share one key; neither is taken.
    EXPECT_NE(taken.Admit("/x/€.xls"), "");
    // Compared with kNameInList and not with an empty string, because the point is which refusal
    // comes back: this name too is refused by the name rule, not as a duplicate of the one before.
    EXPECT_NE(taken.Admit("/x/™.xls"), kNameInList);
    EXPECT_EQ(taken.Admit("/x/"), "Недопустимое имя файла \"\": пустое имя!");
}

} // namespace
} // namespace zpack
