// Two builds at the same time, from two processes sharing $TMPDIR: each keeps to its own
// private folder, and each package is whole.
#include "ReliabilitySupport.h"

#include "support/WorkbookFile.h"

#include <filesystem>

namespace zpack::test {
namespace {

// Starts two zpack-cli processes on the same request file and one $TMPDIR, each with a scan of its
// own, and checks what both leave behind. Each table row serves twice: as a documentation row and
// as the parameter of the single test, where SameDestination picks how the results are judged. The
// test starts both children before waiting for either, and opens the packages once both have
// ended.
struct TConcurrencyCase {
    const char* Name;
    TDocRow Doc;
    bool SameDestination;
};

std::ostream& operator<<(std::ostream& out, const TConcurrencyCase& c)
{
    return out << c.Name;
}

const TConcurrencyCase kConcurrencyCases[] = {
    {"TwoBuildsTwoDestinations",
     {"two zpack-cli processes build at the same time, sharing $TMPDIR: each package holds its own scan", "",
      TRemains::rmSaved},
     false},
    {"TwoBuildsOneDestination",
     {"the same, both saving to one path: the path holds one of the two packages, whole", "", TRemains::rmSaved},
     true},
};

// The registration call runs as this constant is initialised, before the tests start, so the table
// has to be defined above it.
const bool kRows = RegisterDocRows(40, "Two builds at once (zpack-cli)", kConcurrencyCases);

class ConcurrencyTest : public ::testing::TestWithParam<TConcurrencyCase> {
protected:
    TCliFolders f_;
};

TEST_P(ConcurrencyTest, NeitherDisturbsTheOther)
{
    const TConcurrencyCase& c = GetParam();
    // Several MiB each, so that the two builds overlap in time.
    const std::string scans[2] = {f_.In + "scan1.pdf", f_.In + "scan2.pdf"};
    WriteFile(scans[0], NoisyBytes(6 << 20, 11));
    WriteFile(scans[1], NoisyBytes(6 << 20, 12));
    WriteWorkbook(f_.In + "a.xls", "request A");
    // With SameDestination both entries are out/one.zip, so dests[0] names the package whichever
    // build saved last.
    const std::string dests[2] = {f_.Out + "one.zip", f_.Out + (c.SameDestination ? "one.zip" : "two.zip")};
    const auto before = Snapshot(f_.Out);

    std::vector<std::unique_ptr<TChild>> children;
    // Waiting inside this loop would run the builds one after the other. The separate files err0
    // and err1 keep the messages of the two apart.
    for (int i = 0; i < 2; ++i) {
        children.push_back(std::make_unique<TChild>(
            std::vector<std::string>{ZPACK_CLI, "-o", dests[i], scans[i], f_.In + "a.xls"},
            std::vector<std::string>{"TMPDIR=" + f_.Tmp, "LC_ALL=C.UTF-8"}, f_.Dir / ("err" + std::to_string(i))));
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(children[static_cast<std::size_t>(i)]->ReadLine(60000), dests[i]);
        EXPECT_EQ(children[static_cast<std::size_t>(i)]->Wait(), 0) << ReadFile(f_.Dir / ("err" + std::to_string(i)));
        EXPECT_EQ(ReadFile(f_.Dir / ("err" + std::to_string(i))), "");
    }

    for (int i = 0; i < 2; ++i)
        ExpectRemains(c.Doc.Remains, dests[i], f_.Out, before, f_.Tmp);
    if (c.SameDestination) {
        // Either build may win the path, so the winner is read from the manifest and the rest must
        // agree with it: if Contract is scan2.pdf, the names and both hashes must be those of
        // scans[1]. A mixture of the two builds fails.
        const TPackageView view = ReadPackageView(dests[0]);
        const std::string name = view.Root.at("Contract");
        ASSERT_TRUE(name == "scan1.pdf" || name == "scan2.pdf") << name;
        const std::string& scan = name == "scan1.pdf" ? scans[0] : scans[1];
        EXPECT_EQ(view.Names, (std::vector<std::string>{name, "a.xls", "FileList.xml"}));
        EXPECT_EQ(view.Sha256.at(name), Sha256Sum(scan));
        EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scan)));
    } else {
        for (int i = 0; i < 2; ++i) {
            const TPackageView view = ReadPackageView(dests[i]);
            // The index counts from 0 and the scan names from 1: i = 0 gives scan1.pdf.
            const std::string name = "scan" + std::to_string(i + 1) + ".pdf";
            EXPECT_EQ(view.Names, (std::vector<std::string>{name, "a.xls", "FileList.xml"}));
            EXPECT_EQ(view.Sha256.at(name), Sha256Sum(scans[i]));
            EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scans[i])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrencyTest, ::testing::ValuesIn(kConcurrencyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
