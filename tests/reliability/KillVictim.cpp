// A build command that stops at a chosen moment and waits there to be killed: during the
// archive build (the temporary archive partly written) or during the save, which writes the
// package beside its known destination (the package's temporary file partly written;
// save-named: as on a file system without unnamed files). It prints "READY <path of the
// file>" when it stops.
//
//     reliability_victim build|save|save-named DEST SCAN REQUEST...
#include "package/BuildCommand.h"
#include "platform/SysCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

using namespace zpack;

namespace {

std::string gStage;
std::atomic<int> gWrites{0};

std::string PathOf(int fd)
{
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

bool IsStageFile(const std::string& path)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    if (gStage == "build")
        return path.find("/zpack-build-") != std::string::npos && name.rfind("Z_", 0) == 0;
    // The save's file: unnamed ("#<inode> (deleted)" to the kernel), or the named hidden one.
    return name.rfind(".zpack-", 0) == 0 || name.rfind('#', 0) == 0;
}

// The first write goes through, so that a partial file exists; the second one stops.
void StopAtTheSecondWrite(const std::string& path)
{
    if (IsStageFile(path) && ++gWrites == 2) {
        std::printf("READY %s\n", path.c_str());
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

ssize_t WriteThenStop(int fd, const void* buffer, size_t count)
{
    StopAtTheSecondWrite(PathOf(fd));
    return RealSysCalls().write(fd, buffer, count);
}

// The save copies in the kernel where it can: a part at a time here, so that it stops half-way.
ssize_t CopyThenStop(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    StopAtTheSecondWrite(PathOf(out));
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, std::min<size_t>(count, 65536), flags);
}

int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return RealSysCalls().open(path, flags, mode);
}

class TVictimUi : public IBuildUi {
public:
    explicit TVictimUi(std::string dest) : dest_(std::move(dest)) { }
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    std::string AskSavePath(const TSaveDialogSettings&) override { return dest_; }
    void SetBusyIndicator(bool) override { }
    void DisableCommands() override { }
    void EnableCommands() override { }
    void RevealFile(const std::string&) override { }

private:
    std::string dest_;
};

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 5 || (args[1] != "build" && args[1] != "save" && args[1] != "save-named")) {
        std::fprintf(stderr, "usage: reliability_victim build|save|save-named DEST SCAN REQUEST...\n");
        return 2;
    }
    gStage = args[1] == "build" ? "build" : "save";
    if (args[1] == "save-named")
        SysCalls().open = OpenWithoutUnnamedFiles;
    SysCalls().write = WriteThenStop;
    SysCalls().copy_file_range = CopyThenStop;
    TVictimUi ui(args[2]);
    TBuildCommand command(ui);
    // The save stages give the destination before the build, so the package is written beside it.
    TBuildSelections selections{args[3], {args.begin() + 4, args.end()}, -1, {}};
    if (gStage == "save")
        selections.OutputPath = args[2];
    // Reached only when the chosen moment never came.
    return command.Run(selections) ? 3 : 4;
}
