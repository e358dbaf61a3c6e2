// zpack-cli and a file that changes while it reads it: the archive error, then a line naming
// the file, exit 1, and the older package kept. The change comes at the very moment of a
// read: fanotify holds each read of the file until the test has changed the file's
// modification time, then lets the read go on.
#include "ReliabilitySupport.h"
#include "support/WorkbookFile.h"

#include <gtest/gtest.h>

#include <sys/fanotify.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zpack::test {
namespace {

// Holds every read of a file, by any process, until the file's modification time has been
// set to a time of its own, one second later for each read. Needs CAP_SYS_ADMIN.
class TReadGate {
public:
    explicit TReadGate(const std::string& path) : path_(path)
    {
        fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fanotify_ < 0) {
            reason_ = std::string("fanotify_init: ") + std::strerror(errno);
            return;
        }
        if (::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            reason_ = std::string("fanotify_mark: ") + std::strerror(errno);
            return;
        }
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::jthread([this] { Serve(); });
    }

    ~TReadGate()
    {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        // Reads still held are let go by the kernel when the group closes.
        for (const int fd : {fanotify_, stop_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    TReadGate(const TReadGate&) = delete;
    TReadGate& operator=(const TReadGate&) = delete;

    bool Watching() const { return reason_.empty(); }
    const std::string& Reason() const { return reason_; }
    int Reads() const { return reads_; }

private:
    void Serve()
    {
        for (;;) {
            pollfd waits[] = {{fanotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents != 0)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(fanotify_, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if ((event->mask & FAN_ACCESS_PERM) != 0) {
                    const timespec when{1'000'000'000 + ++reads_, 0};
                    const timespec times[] = {when, when};
                    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    [[maybe_unused]] const ssize_t written = ::write(fanotify_, &allow, sizeof allow);
                }
                if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
    }

    std::string path_;
    std::string reason_;
    int fanotify_ = -1;
    int stop_ = -1;
    std::atomic_int reads_ = 0;
    std::jthread thread_;
};

struct TChangeCase {
    const char* Name;
    TDocRow Doc;
    const char* File; // under in/
};

std::ostream& operator<<(std::ostream& out, const TChangeCase& c)
{
    return out << c.Name;
}

const TChangeCase kChangeCases[] = {
    {"ScanChangesWhileRead",
     {"the scan's modification time changes during each of zpack-cli's reads of it: then a second line, "
      "\"Файл изменился, пока его читали: \" and the scan's path as given",
      "Ошибка архивирования!", TRemains::rmOldKept},
     "scan.pdf"},
    {"RequestChangesWhileRead",
     {"the same with a request file: the second line names the request file", "Ошибка архивирования!",
      TRemains::rmOldKept},
     "a.xls"},
};

const bool kRows = RegisterDocRows(21, "Files that change while zpack-cli reads them (fanotify holds each read)",
                                   kChangeCases);

class CliChangeTest : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(CliChangeTest, FailsAndNamesTheFile)
{
    TCliFolders f;
    const std::string scan = f.In + "scan.pdf";
    const std::string request = f.In + "a.xls";
    const std::string dest = f.Out + "p.zip";
    WriteFile(scan, NoisyBytes(1 << 20, 7));
    WriteWorkbook(request, "request");
    WriteFile(dest, "an older package");
    const auto before = Snapshot(f.Out);
    const std::string changing = f.In + GetParam().File;

    TRunResult result;
    {
        const TReadGate gate(changing);
        if (!gate.Watching())
            GTEST_SKIP() << gate.Reason();
        result = f.Run({"-o", dest, scan, request});
        EXPECT_GT(gate.Reads(), 0);
    }

    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, std::string(GetParam().Doc.Message) + "\nФайл изменился, пока его читали: " + changing + "\n");
    EXPECT_EQ(result.Out, "");
    ExpectRemains(GetParam().Doc.Remains, dest, f.Out, before, f.Tmp);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
