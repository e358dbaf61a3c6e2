// Inputs that are not regular files: FIFOs, sockets, devices, dangling links. They are
// refused at once, before anything is built, and nothing waits on them; a link to a regular
// file is followed.
#include "ReliabilitySupport.h"

#include "platform/FileSystem.h"
#include "support/WorkbookFile.h"

#include <filesystem>

namespace zpack::test {
namespace {

// Runs zpack-cli on three inputs, one of which is a FIFO, socket, device or link made for the
// case, and checks exit status, error output and what is left on disk. The constructor writes the
// ordinary files, Make puts the special one in place and returns its path, and the test body
// passes that path as the scan or as the first request file. Refused cases end after those checks;
// for a followed link the package is opened and its names, digests and manifest are compared too.
enum class TKind { kdFifo, kdSocket, kdDevice, kdDangling, kdLinkToFile };

struct TSpecialCase {
    const char* Name;
    TDocRow Doc;
    bool Scan; // the scan is special, else the first request file
    TKind Kind;
};

std::ostream& operator<<(std::ostream& out, const TSpecialCase& c)
{
    return out << c.Name;
}

// A special scan is reported as if there were none, without its path, whereas the request messages
// below name the file.
constexpr const char* kNoScan = "Нет файла скана документа!";

// An empty message means that nothing may be printed. "<path>" stands for the request file's path,
// which is known only once the test has made the input.
const TSpecialCase kSpecialCases[] = {
    {"ScanIsAFifo", {"the scan is a FIFO (nobody writes to it)", kNoScan, TRemains::rmNothing}, true, TKind::kdFifo},
    {"ScanIsASocket", {"the scan is a UNIX socket", kNoScan, TRemains::rmNothing}, true, TKind::kdSocket},
    {"ScanIsADevice", {"the scan is a device (/dev/null)", kNoScan, TRemains::rmNothing}, true, TKind::kdDevice},
    {"ScanIsADanglingLink",
     {"the scan is a dangling symbolic link", kNoScan, TRemains::rmNothing},
     true,
     TKind::kdDangling},
    {"ScanIsALinkToAFile",
     {"the scan is a symbolic link to a regular file: packed under the link's name with the file's bytes", "",
      TRemains::rmSaved},
     true,
     TKind::kdLinkToFile},
    {"RequestIsAFifo",
     {"a request file is a FIFO: refused before the build (the window offers regular files only)",
      "Cannot open file \"<path>\". No such device or address", TRemains::rmNothing},
     false,
     TKind::kdFifo},
    {"RequestIsASocket",
     {"a request file is a UNIX socket: refused before the build",
      "Cannot open file \"<path>\". No such device or address", TRemains::rmNothing},
     false,
     TKind::kdSocket},
    {"RequestIsADevice",
     {"a request file is a device (/dev/null): refused before the build",
      "Cannot open file \"<path>\". No such device or address", TRemains::rmNothing},
     false,
     TKind::kdDevice},
    {"RequestIsADanglingLink",
     {"a request file is a dangling symbolic link: refused before the build",
      "Cannot open file \"<path>\". No such file or directory", TRemains::rmNothing},
     false,
     TKind::kdDangling},
    {"RequestIsALinkToAFile",
     {"a request file is a symbolic link to a regular file: packed under the link's name", "", TRemains::rmSaved},
     false,
     TKind::kdLinkToFile},
};

const bool kRows = RegisterDocRows(30, "Inputs that are not regular files (zpack-cli)", kSpecialCases);

class SpecialFileTest : public ::testing::TestWithParam<TSpecialCase> {
protected:
    SpecialFileTest()
    {
        // scan.pdf serves the cases in which a request file is special; the others pass scan-x.pdf
        // or a device in its place.
        WriteFile(f_.In + "scan.pdf", NoisyBytes(100000, 3));
        WriteWorkbook(f_.In + "b.xls", "request B");
        // What the links to a file point to: a workbook, also when the scan is the link.
        WriteWorkbook(f_.Dir / "elsewhere.bin", NoisyBytes(5000, 4));
    }

    // Makes the special input; returns its path.
    std::string Make(TKind kind, const std::string& name)
    {
        const std::string path = f_.In + name;
        switch (kind) {
        case TKind::kdFifo:
            MakeFifo(path);
            return path;
        case TKind::kdSocket:
            MakeSocketFile(path);
            return path;
        case TKind::kdDevice:
            // The system's own device is used, since creating a device node needs privileges. The
            // name is ignored here, and nothing is added to the input folder.
            return "/dev/null";
        case TKind::kdDangling:
            // No file called nowhere.bin is created, which is what leaves the link dangling.
            MakeSymlink(f_.Dir / "nowhere.bin", path);
            return path;
        case TKind::kdLinkToFile:
            MakeSymlink(f_.Dir / "elsewhere.bin", path);
            return path;
        }
        // Each kind returns inside the switch, so this line is reached only by a value outside the
        // enumeration.
        return path;
    }

    TCliFolders f_;
};

TEST_P(SpecialFileTest, IsRefusedAtOnceOrFollowed)
{
    const TSpecialCase& c = GetParam();
    const std::string dest = f_.Out + "p.zip";
    // Exactly one of the two inputs comes from Make. With a special scan, request A is an ordinary
    // workbook, written just below; with a special request, the scan is the constructor's file.
    const std::string scan = c.Scan ? Make(c.Kind, "scan-x.pdf") : f_.In + "scan.pdf";
    const std::string request = c.Scan ? f_.In + "a.xls" : Make(c.Kind, "a-x.xls");
    if (c.Scan)
        WriteWorkbook(request, "request A");
    const auto before = Snapshot(f_.Out);

    // A hang ends in the time limit (status 137) and fails here.
    const TRunResult result = f_.Run({"-o", dest, scan, request, f_.In + "b.xls"}, 30);

    // The row's remains decide the expected outcome: rmNothing means status 1 and no package,
    // anything else status 0 and a package to inspect.
    const bool saved = c.Doc.Remains != TRemains::rmNothing;
    EXPECT_EQ(result.Status, saved ? 0 : 1) << result.Err;
    // The program ends its message with a newline, but a successful run must print nothing at all,
    // so the newline is added only to a message that is not empty.
    std::string message = *c.Doc.Message == '\0' ? std::string() : std::string(c.Doc.Message) + "\n";
    // Six is the length of "<path>". For the device case the text becomes: Cannot open file
    // "/dev/null". No such device or address.
    if (const auto at = message.find("<path>"); at != std::string::npos)
        message.replace(at, 6, request);
    EXPECT_EQ(result.Err, message);
    ExpectRemains(c.Doc.Remains, dest, f_.Out, before, f_.Tmp);
    if (!saved)
        return;

    const TPackageView view = ReadPackageView(dest);
    const std::string scanName = ExtractFileName(scan);
    const std::string requestName = ExtractFileName(request);
    // The order matters: the scan, the request files as given on the command line, then the
    // manifest. For a linked scan that is scan-x.pdf, a.xls, b.xls, FileList.xml.
    EXPECT_EQ(view.Names, (std::vector<std::string>{scanName, requestName, "b.xls", "FileList.xml"}));
    EXPECT_EQ(view.ManifestFiles, (std::vector<std::string>{requestName, "b.xls"}));
    // The link's name, the linked file's bytes.
    const std::string linked = Sha256Sum(f_.Dir / "elsewhere.bin");
    // Comparing with the target's digest shows that the link was followed and not stored as a
    // link.
    EXPECT_EQ(view.Sha256.at(c.Scan ? scanName : requestName), linked);
    EXPECT_EQ(view.Root.at("Contract"), scanName);
    // The manifest holds the digest in upper case, hence the conversion. The scan is hashed
    // through its own path, so this check serves both a linked and an ordinary scan.
    EXPECT_EQ(view.Root.at("SHA256Hash"), Upper(Sha256Sum(scan)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFileTest, ::testing::ValuesIn(kSpecialCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
