// A build command that stops at a chosen moment and waits there to be killed: during the
// archive build (the temporary archive partly written) or during the save (the package's
// temporary file partly written). It prints "READY <path of the file>" when it stops.
//
//     reliability_victim build|save DEST SCAN REQUEST...
#include "package/BuildCommand.h"
#include "platform/SysCalls.h"

#include <QCoreApplication>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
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
    return name.rfind(".zpack-", 0) == 0;
}

ssize_t WriteThenStop(int fd, const void* buffer, size_t count)
{
    const std::string path = PathOf(fd);
    // The first write goes through, so that a partial file exists; the second one stops.
    if (IsStageFile(path) && ++gWrites == 2) {
        std::printf("READY %s\n", path.c_str());
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return RealSysCalls().write(fd, buffer, count);
}

class TVictimUi : public IBuildUi {
public:
    explicit TVictimUi(QString dest) : dest_(std::move(dest)) { }
    void ShowMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void ShowError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QString AskSavePath(const TSaveDialogSettings&) override { return dest_; }
    void SetBusyIndicator(bool) override { }
    void DisableCommands() override { }
    void EnableCommands() override { }
    void RevealFile(const QString&) override { }

private:
    QString dest_;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5 || (args[1] != "build" && args[1] != "save")) {
        std::fprintf(stderr, "usage: reliability_victim build|save DEST SCAN REQUEST...\n");
        return 2;
    }
    gStage = args[1].toStdString();
    SysCalls().write = WriteThenStop;
    TVictimUi ui(args[2]);
    TBuildCommand command(ui);
    // Reached only when the chosen moment never came.
    return command.Run({args[3], args.mid(4), -1}) ? 3 : 4;
}
