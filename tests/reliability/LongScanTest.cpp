// A scan of more than 4 GiB through zpack-cli: the ZIP64 path end to end, read back by
// `unzip -t` and Python's zipfile. Long (minutes): labelled "long", run with ctest -L long.
#include "ReliabilitySupport.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zpack::test {
namespace {

struct TLongCase {
    TDocRow Doc;
};

const TLongCase kLongCases[] = {
    {{"a scan of 4 GiB + 1 MiB (sparse, a few bytes set): ZIP64 records, read back by unzip -t and Python's "
      "zipfile",
      "", TRemains::rmSaved}},
};

const bool kRows = RegisterDocRows(85, "A scan of more than 4 GiB (zpack-cli, labelled long)", kLongCases);

TEST(LongScan, MoreThanFourGiBThroughZpackCli)
{
    TCliFolders f;
    const std::string scan = f.In + "big.pdf";
    const std::uint64_t size = (std::uint64_t{4} << 30) + (1 << 20);
    {
        // Sparse: only the set bytes take room on disk.
        const int fd = ::open(scan.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (const std::uint64_t at :
             {std::uint64_t{0}, std::uint64_t{1} << 31, (std::uint64_t{1} << 32) + 5, size - 1}) {
            const char mark = static_cast<char>('A' + at % 26);
            ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(at)), 1);
        }
        ::close(fd);
    }
    ASSERT_EQ(std::filesystem::file_size(scan), size);
    WriteFile(f.In + "a.xls", "request A");
    const std::string dest = f.Out + "big.zip";
    const auto before = Snapshot(f.Out);

    const TRunResult result = f.Run({"-o", dest, scan, f.In + "a.xls"}, 1500);

    ASSERT_EQ(result.Status, 0) << result.Err;
    ExpectRemains(kLongCases[0].Doc.Remains, dest, f.Out, before, f.Tmp);
    const TPackageView view = ReadPackageView(dest);
    EXPECT_EQ(view.Names, (std::vector<std::string>{"big.pdf", "a.xls", "FileList.xml"}));
    EXPECT_EQ(view.Sizes.at("big.pdf"), size);
    const std::string digest = Sha256Sum(scan);
    EXPECT_EQ(view.Sha256.at("big.pdf"), digest);
    EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(digest));
}

} // namespace
} // namespace zpack::test
