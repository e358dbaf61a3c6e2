// AHash::HashFile: digests against sha256sum, the read loop, ranges and every failure.
#include "hash/HashEngine.h"

#include "HashTestSupport.h"
#include "platform/posix/SysCalls.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace zpack {
namespace {

using test::TSha256Digest;

// Not derived from ::testing::Test, so it can be joined both to TestWithParam and to a plain Test
// without a second Test base. GoogleTest builds a new fixture for each test, and with it a new
// dir_.
class HashFileFixture {
protected:
    test::TTestDir dir_;

    // Writes size pseudo-random bytes to name; returns the path.
    std::string MakeFile(const std::string& name, std::size_t size, std::uint32_t seed = 1)
    {
        const std::string path = dir_ / name;
        test::WriteFile(path, test::RandomBytes(size, seed));
        return path;
    }

    // sha256sum's digest of bytes [begin, begin + count) of a file.
    std::string SliceDigest(const std::string& path, std::size_t begin, std::size_t count)
    {
        // Written beside the file under test, so that file must not be called slice.bin itself.
        const std::string slice = dir_ / "slice.bin";
        // substr accepts begin equal to the file size and gives an empty string, but throws beyond
        // it; range cases past the end therefore use the file size as begin.
        test::WriteFile(slice, test::ReadFile(path).substr(begin, count));
        return test::Sha256Sum(slice);
    }
};

// Runs Init, HashFile and the hex conversion in the order the hash needs. The digest is a local of
// this function, so the hash must get a new Init before it is fed again; TotalSize() can still be
// read afterwards.
std::string HashFileHex(AHash& hash, const std::string& path, std::int64_t offset = 0, std::int64_t maxCount = -1)
{
    TSha256Digest digest{};
    hash.Init(digest.data());
    hash.HashFile(path, offset, maxCount);
    return SHA256DigestToHex(digest.data());
}

// ---- Whole files of every size around the block and piece boundaries ----------------

struct TSizeCase {
    std::size_t size;
};

void PrintTo(const TSizeCase& c, std::ostream* os)
{
    *os << c.size << " bytes";
}

class HashFileSizeTest : public HashFileFixture, public ::testing::TestWithParam<TSizeCase> {};

TEST_P(HashFileSizeTest, DigestMatchesSha256sum)
{
    const std::size_t size = GetParam().size;
    // The size doubles as the seed, so the files differ in content as well as in length.
    const std::string path = MakeFile("file.bin", size, static_cast<std::uint32_t>(size));
    TSHA256Hash hash;
    EXPECT_EQ(HashFileHex(hash, path), test::Sha256Sum(path));
    EXPECT_EQ(hash.TotalSize(), static_cast<std::int64_t>(size));
}

// SHA-256 padding adds at least 9 bytes, so 55 is the longest message that fits one 64-byte block
// and 56 needs a second; 119 and 120 are the same edge one block later. 8191 to 8193 and 16384
// surround the 8192-byte read piece. The generated names must be unique, so no size may appear
// twice.
INSTANTIATE_TEST_SUITE_P(Sizes, HashFileSizeTest,
                         ::testing::Values(TSizeCase{0}, TSizeCase{1}, TSizeCase{55}, TSizeCase{56}, TSizeCase{63},
                                           TSizeCase{64}, TSizeCase{65}, TSizeCase{119}, TSizeCase{120},
                                           TSizeCase{8191}, TSizeCase{8192}, TSizeCase{8193}, TSizeCase{16384},
                                           TSizeCase{1'000'003}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// ---- How the file reaches the hash ----------------------------------------------------

// A SHA-256 that also records the pieces it is given as "Buf <size>" and
// "Final <size> total=<n>".
class TTracingSha256 : public TSHA256Hash {
public:
    std::vector<std::string> calls;

protected:
    // Records first and then does the real work, so the digest stays a true SHA-256.
    void ProcessBuf(const std::uint8_t* buf, std::int32_t bufSize) override
    {
        calls.push_back("Buf " + std::to_string(bufSize));
        TSHA256Hash::ProcessBuf(buf, bufSize);
    }

    void ProcessFinalBuf(const std::uint8_t* buf, std::int32_t bufSize, std::int64_t totalSize) override
    {
        calls.push_back("Final " + std::to_string(bufSize) + " total=" + std::to_string(totalSize));
        // The tail is finished without another call to the virtual ProcessBuf, so unlike the
        // default of AHash, no "Buf" entry follows "Final" in the lists below.
        TSHA256Hash::ProcessFinalBuf(buf, bufSize, totalSize);
    }
};

struct TPieceCase {
    std::size_t fileSize;
    std::int64_t offset;
    std::int64_t maxCount;
    // The expected calls in order; "Buf" sizes are whole multiples of 64 and "Final" carries what
    // is left.
    std::vector<std::string> calls;
};

void PrintTo(const TPieceCase& c, std::ostream* os)
{
    *os << c.fileSize << "-byte file, offset " << c.offset << ", max " << c.maxCount;
}

class HashFilePieceTest : public HashFileFixture, public ::testing::TestWithParam<TPieceCase> {};

TEST_P(HashFilePieceTest, ReadsWhole8192BytePiecesThenOneFinalCall)
{
    const auto& c = GetParam();
    const std::string path = MakeFile("file.bin", c.fileSize);
    TTracingSha256 hash;
    // The digest is dropped on purpose: only the sizes of the calls count here, so the contents of
    // the file don't matter.
    HashFileHex(hash, path, c.offset, c.maxCount);
    EXPECT_EQ(hash.calls, c.calls);
}

// 8191 bytes split into 127 * 64 = 8128 and a tail of 63. For a count of 10000 the first piece
// takes 8192, and the remaining 1808 split into 28 * 64 = 1792 and 16. Offset -100 leaves 100
// bytes, 64 and 36. Changing the piece size in HashFile changes these lists.
INSTANTIATE_TEST_SUITE_P(
    Pieces, HashFilePieceTest,
    ::testing::Values(
        TPieceCase{0, 0, -1, {"Final 0 total=0"}}, TPieceCase{1, 0, -1, {"Final 1 total=1"}},
        TPieceCase{8191, 0, -1, {"Buf 8128", "Final 63 total=8191"}},
        // A size that is a multiple of the piece ends with an empty final call.
        TPieceCase{8192, 0, -1, {"Buf 8192", "Final 0 total=8192"}},
        TPieceCase{8193, 0, -1, {"Buf 8192", "Final 1 total=8193"}},
        TPieceCase{16384, 0, -1, {"Buf 8192", "Buf 8192", "Final 0 total=16384"}},
        // A count that ends on a piece makes that piece final: no read beyond it.
        TPieceCase{20000, 0, 8192, {"Buf 8192", "Final 0 total=8192"}},
        TPieceCase{20000, 100, 10000, {"Buf 8192", "Buf 1792", "Final 16 total=10000"}},
        TPieceCase{20000, 0, 0, {"Final 0 total=0"}}, TPieceCase{20000, -100, -1, {"Buf 64", "Final 36 total=100"}}));

// ---- Ranges --------------------------------------------------------------------------

struct TRangeCase {
    // Also becomes the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    std::size_t fileSize;
    std::int64_t offset;
    std::int64_t maxCount;
    // Stated separately from offset and maxCount, so the expected range doesn't repeat the
    // arithmetic being tested.
    std::size_t begin; // the bytes that must be hashed
    std::size_t count;
};

void PrintTo(const TRangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class HashFileRangeTest : public HashFileFixture, public ::testing::TestWithParam<TRangeCase> {};

TEST_P(HashFileRangeTest, HashesExactlyTheRange)
{
    const auto& c = GetParam();
    const std::string path = MakeFile("file.bin", c.fileSize);
    TSHA256Hash hash;
    EXPECT_EQ(HashFileHex(hash, path, c.offset, c.maxCount), SliceDigest(path, c.begin, c.count));
    // The total counts the bytes hashed, not the file size or the requested maximum: a maxCount of
    // 100 on a 50-byte file gives 50.
    EXPECT_EQ(hash.TotalSize(), static_cast<std::int64_t>(c.count));
}

// A negative offset counts back from the end: -20 in 20000 bytes starts at 19980, and -20000 is
// the lowest offset that still lands in the file. An offset past the end is no error but an empty
// range, hashed like an empty message.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HashFileRangeTest,
    ::testing::Values(TRangeCase{"MaxCount0", 50, 0, 0, 0, 0},
                      TRangeCase{"MaxCountBeyondEnd", 50, 0, 100, 0, 50},
                      TRangeCase{"MaxCountInside", 50, 0, 30, 0, 30},
                      TRangeCase{"NegativeMaxCountMeansToTheEnd", 50, 0, -7, 0, 50},
                      TRangeCase{"PositiveOffset", 20000, 10, -1, 10, 19990},
                      TRangeCase{"PositiveOffsetAndCountAcrossPieces", 20000, 100, 10000, 100, 10000},
                      TRangeCase{"NegativeOffsetFromTheEnd", 20000, -20, -1, 19980, 20},
                      TRangeCase{"NegativeOffsetAndCount", 20000, -20, 5, 19980, 5},
                      TRangeCase{"NegativeOffsetOfTheWholeFile", 20000, -20000, -1, 0, 20000},
                      TRangeCase{"OffsetAtTheEnd", 20000, 20000, -1, 20000, 0},
                      TRangeCase{"OffsetBeyondTheEnd", 50, 1000, -1, 50, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Read-only files -------------------------------------------------------------------

// Records the access mode of every open.
std::vector<int> gOpenAccessModes;

// Stands in for open in the call table. It goes on through RealSysCalls(), because calling
// SysCalls().open would lead back into this function.
int RecordingOpen(const char* path, int flags, mode_t mode)
{
    // The mask removes the other open flags. The access mode is a small field and not a set of
    // bits, and O_RDONLY is 0, so it can only be compared after masking.
    gOpenAccessModes.push_back(flags & O_ACCMODE);
    return RealSysCalls().open(path, flags, mode);
}

class HashFileAccessTest : public HashFileFixture, public ::testing::Test {};

TEST_F(HashFileAccessTest, ReadOnlyFileHashes)
{
    const std::string path = MakeFile("readonly.bin", 5000);
    // permissions() replaces the whole mode by default, which leaves 0444. It has to come after
    // MakeFile, which still needs to write.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    TSHA256Hash hash;
    EXPECT_EQ(HashFileHex(hash, path), test::Sha256Sum(path));
}

// Root may open a 0444 file for writing, so the test above cannot catch a writing
// open when run as root: the mode is checked at the seam as well.
TEST_F(HashFileAccessTest, OpensForReadingOnly)
{
    const std::string path = MakeFile("file.bin", 10);
    // The list is global and outlives a test, so entries from an earlier run must go. MakeFile
    // comes before the replacement, so its own open for writing isn't recorded.
    gOpenAccessModes.clear();
    TSysCallsOverride restore;
    SysCalls().open = RecordingOpen;
    TSHA256Hash hash;
    HashFileHex(hash, path);
    // Comparing with a list of one element also demands exactly one open. The braces matter: with
    // parentheses, O_RDONLY being 0 would make an empty vector.
    EXPECT_EQ(gOpenAccessModes, std::vector<int>{O_RDONLY});
}

// ---- Failures ------------------------------------------------------------------------

// Failures injected through the seam; the countdowns say how many calls pass first.
struct TInjection {
    // The errno value the failing call leaves behind; it has no effect while all three countdowns
    // are -1.
    int error = 0;
    // 0 fails the first call, 1 lets one call pass and fails the second.
    int opensBeforeFailure = -1; // -1: never fail
    int seeksBeforeFailure = -1;
    int readsBeforeFailure = -1;
    // Counts successful opens only, so a refused open calls for no matching close.
    int opened = 0;
    int closed = 0;
};

// Global because the replacements are plain function pointers and can't carry state of their own.
TInjection gInjection;

// Starting from 1, the first call returns false and leaves 0, the second returns true and leaves
// -1, and later calls return false. A failure therefore fires once, and later calls reach the
// system again.
bool CountDown(int& left)
{
    if (left < 0)
        return false;
    return left-- == 0;
}

int InjectedOpen(const char* path, int flags, mode_t mode)
{
    if (CountDown(gInjection.opensBeforeFailure)) {
        // Set directly before the return, as a failing system call would do, because the expected
        // message is the system text for this value.
        errno = gInjection.error;
        return -1;
    }
    const int fd = RealSysCalls().open(path, flags, mode);
    if (fd >= 0)
        ++gInjection.opened;
    return fd;
}

off_t InjectedSeek(int fd, off_t offset, int whence)
{
    if (CountDown(gInjection.seeksBeforeFailure)) {
        errno = gInjection.error;
        return -1;
    }
    return RealSysCalls().lseek(fd, offset, whence);
}

ssize_t InjectedRead(int fd, void* buffer, size_t count)
{
    if (CountDown(gInjection.readsBeforeFailure)) {
        errno = gInjection.error;
        return -1;
    }
    return RealSysCalls().read(fd, buffer, count);
}

int CountingClose(int fd)
{
    // Counted before the real call and whatever its result, since the test asks only whether a
    // close was attempted for each open.
    ++gInjection.closed;
    return RealSysCalls().close(fd);
}

enum class TTarget { tgEmptyName, tgMissing, tgUnderAFile, tgFolder, tgFile };

struct TFailureCase {
    const char* name;
    TTarget target;
    // -30000 in the 20000-byte file points to -10000, which lseek itself refuses with EINVAL, so
    // that case needs no injection.
    std::int64_t offset;
    TInjection injection;
    std::int32_t code;
    const char* message;
};

void PrintTo(const TFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class HashFileFailureTest : public HashFileFixture, public ::testing::TestWithParam<TFailureCase> {};

TEST_P(HashFileFailureTest, RaisesCodeAndSystemTextAndClosesTheFile)
{
    const auto& c = GetParam();
    std::string path;
    switch (c.target) {
    case TTarget::tgEmptyName: break;
    case TTarget::tgMissing: path = dir_ / "missing.bin"; break;
    // plain.bin is a regular file, so looking up a name below it fails with "Not a directory"
    // instead of "No such file".
    case TTarget::tgUnderAFile: path = MakeFile("plain.bin", 10) + "/inner.bin"; break;
    case TTarget::tgFolder: path = dir_.Path(); break;
    // 20000 bytes take more than two pieces, so a read that fails after the first piece fails in
    // the middle of the file.
    case TTarget::tgFile: path = MakeFile("file.bin", 20000); break;
    }

    TSha256Digest digest{};
    TSHA256Hash hash;
    {
        // Files are made before this point, so their opens aren't counted. The copy also sets the
        // opened and closed counters back to 0 and renews the countdowns, which CountDown uses up.
        gInjection = c.injection;
        TSysCallsOverride restore;
        SysCalls().open = InjectedOpen;
        SysCalls().lseek = InjectedSeek;
        SysCalls().read = InjectedRead;
        SysCalls().close = CountingClose;

        hash.Init(digest.data());
        try {
            hash.HashFile(path, c.offset);
            ADD_FAILURE() << "no exception";
        } catch (const EHashError& error) {
            EXPECT_STREQ(error.ClassName(), "EHashError");
            EXPECT_EQ(error.ErrorCode(), c.code);
            EXPECT_EQ(std::string(error.what()), c.message);
        } catch (const std::exception& other) {
            // Reported instead of left to escape, so the checks for an open file and for reuse
            // still run.
            ADD_FAILURE() << "unexpected exception: " << other.what();
        }
    }
    // Compared with each other and not with 1, as some cases fail before a file is open; both
    // counts are then 0.
    EXPECT_EQ(gInjection.closed, gInjection.opened) << "the file was left open";
    if (c.target == TTarget::tgEmptyName) {
        EXPECT_EQ(gInjection.opened, 0) << "an empty name must not reach the file system";
    }

    // The object is usable again after a new Init.
    const std::string good = MakeFile("good.bin", 300, 5);
    // Uses the same hash object that has just failed, possibly with a piece already processed, so
    // a correct digest shows that Init clears what the broken run left.
    EXPECT_EQ(HashFileHex(hash, good), test::Sha256Sum(good));
}

// The texts are the C library's, the tests running under LC_ALL=C.UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Failures, HashFileFailureTest,
    ::testing::Values(
        TFailureCase{"EmptyName", TTarget::tgEmptyName, 0, {}, 7, "Invalid file name"},
        TFailureCase{"MissingFile", TTarget::tgMissing, 0, {}, 8, "No such file or directory"},
        TFailureCase{"PathUnderAFile", TTarget::tgUnderAFile, 0, {}, 8, "Not a directory"},
        // A folder is no file to open, though the system would open it for reading.
        TFailureCase{"Folder", TTarget::tgFolder, 0, {}, 8, "Is a directory"},
        // Unreadable file: root ignores permission bits, so the refusal is injected.
        TFailureCase{"OpenRefused", TTarget::tgFile, 0, {.error = EACCES, .opensBeforeFailure = 0}, 8,
                     "Permission denied"},
        TFailureCase{"SeekBeforeTheStart", TTarget::tgFile, -30000, {}, 9, "Invalid argument"},
        TFailureCase{"SeekFails", TTarget::tgFile, 10, {.error = ESPIPE, .seeksBeforeFailure = 0}, 9,
                     "Illegal seek"},
        TFailureCase{"NegativeSeekFails", TTarget::tgFile, -10, {.error = EOVERFLOW, .seeksBeforeFailure = 0}, 9,
                     "Value too large for defined data type"},
        TFailureCase{"FirstReadFails", TTarget::tgFile, 0, {.error = EIO, .readsBeforeFailure = 0}, 10,
                     "Input/output error"},
        TFailureCase{"ReadFailsAfterAPiece", TTarget::tgFile, 0, {.error = ENOMEM, .readsBeforeFailure = 1}, 10,
                     "Cannot allocate memory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Separates two causes of failure: if a text here differs, the C library or locale has changed,
// and the messages expected in the cases above no longer fit, whatever HashFile does.
TEST(HashFileErrorTextTest, FailureTextsAreTheSystemsOwn)
{
    // The literals above are what the platform reports for these codes.
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(EISDIR), "Is a directory");
    EXPECT_EQ(SystemErrorText(EIO), "Input/output error");
}

} // namespace
} // namespace zpack
