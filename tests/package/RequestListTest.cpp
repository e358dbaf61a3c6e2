// The duplicate test of the request list.
#include "package/RequestList.h"

#include <gtest/gtest.h>

namespace zpack {
namespace {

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
        TDuplicateCase{"CaseCounts", "", {"/a/a.xls"}, "/a/A.xls", false},
        TDuplicateCase{"SameAsTheScan", "/s/x.pdf", {}, "/other/x.pdf", true},
        TDuplicateCase{"OtherExtensionThanTheScan", "/s/x.pdf", {}, "/s/x.xls", false},
        TDuplicateCase{"AnyRowOfTheList", "/s/x.pdf", {"/a/1.xls", "/a/2.xls", "/a/3.xls"}, "/c/3.xls", true},
        TDuplicateCase{"NotInTheList", "/s/x.pdf", {"/a/1.xls", "/a/2.xls"}, "/a/4.xls", false},
        TDuplicateCase{"EmptyScanMatchesNothing", "", {}, "/a/b.xls", false},
        TDuplicateCase{"EmptyCandidateNameMatchesNothing", "", {}, "/a/", false},
        // The archive carries the manifest under this name.
        TDuplicateCase{"TheManifestName", "/s/x.pdf", {}, "/a/FileList.xml", true},
        TDuplicateCase{"TheManifestNameInOtherCase", "/s/x.pdf", {}, "/a/filelist.xml", false},
        TDuplicateCase{"FolderNameIsNotAFileName", "/s/x.pdf", {"/a.xls/b.xls"}, "/c/a.xls", false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack
