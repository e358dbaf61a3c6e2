#include "support/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zpack::test {

// The folder must end with a slash, since the file name is appended directly: "/tmp/x/" gives
// "/tmp/x/bus.conf". The daemon's socket is made in the same folder.
TPrivateSessionBus::TPrivateSessionBus(const std::string& folder)
{
    // No <servicedir>: a name that nobody owns stays unknown instead of starting a program.
    const std::string config = folder + "bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << folder
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the daemon; the copy that adddup2 makes as
    // descriptor 1 does not carry the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        error_ = "no pipe for dbus-daemon";
        return;
    }
    std::string configArgument = "--config-file=" + config;
    std::string program = "dbus-daemon";
    // Without a fork the spawned process stays the daemon itself, so daemon_ is the right process
    // to signal and wait for.
    std::string noFork = "--nofork";
    std::string printAddress = "--print-address=1";
    char* argv[] = {program.data(), configArgument.data(), noFork.data(), printAddress.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // posix_spawnp returns the error number itself and does not promise to set errno.
    if (spawned != 0) {
        ::close(pipe[0]);
        // The process ID is unspecified after a failed spawn; -1 makes the destructor leave it
        // alone.
        daemon_ = -1;
        error_ = "dbus-daemon did not start: " + std::string(std::strerror(spawned));
        return;
    }
    // The first line the daemon prints is its address.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{pipe[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's head, where the deadline is
        // tested again.
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        // The parent's write end is closed by now, so a daemon that exits early shows as end of
        // file here at once.
        if (count <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe[0]);
    address_ = line.substr(0, line.find('\n'));
    if (address_.empty()) {
        // daemon_ stays set, so the destructor still ends the process.
        error_ = "dbus-daemon printed no address";
        return;
    }
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

TPrivateSessionBus::~TPrivateSessionBus()
{
    env_.reset();
    // The test matters: kill with -1 would signal every process the user may signal. waitpid then
    // collects the child, so no zombie remains.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        int status = 0;
        ::waitpid(daemon_, &status, 0);
    }
}

struct TFakeFileManager::TBus {
    sd_bus* Bus = nullptr;
    sd_bus_slot* Slot = nullptr;
    ~TBus()
    {
        sd_bus_slot_unref(Slot);
        sd_bus_flush_close_unref(Bus);
    }
};

namespace {

// Runs on the manager's thread, from within sd_bus_process; manager is the pointer given when the
// table was registered.
int ShowItems(sd_bus_message* message, void* manager, sd_bus_error*)
{
    TShowItemsCall call;
    char** uris = nullptr;
    if (sd_bus_message_read_strv(message, &uris) < 0)
        return -EINVAL;
    // sd-bus hands over the array and its strings to be freed here; for an empty list the array
    // may be null.
    for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        call.Uris.emplace_back(*uri);
        std::free(*uri);
    }
    std::free(uris);
    // This string belongs to the message and must not be freed; assigning it to the call makes a
    // copy that outlives the message.
    const char* startupId = nullptr;
    if (sd_bus_message_read(message, "s", &startupId) < 0)
        return -EINVAL;
    call.StartupId = startupId;
    // Recorded before the reply goes out, so a caller that has its answer finds the call in the
    // list.
    static_cast<TFakeFileManager*>(manager)->Record(std::move(call));
    return sd_bus_reply_method_return(message, "");
}

// "as" and "s" are the list of URIs and the startup ID, read in this order by the handler. sd-bus
// keeps a pointer to the table, so it has static lifetime.
const sd_bus_vtable kFileManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "as" "s", "", ShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

TFakeFileManager::TFakeFileManager(const std::string& address) : bus_(std::make_unique<TBus>())
{
    // Each step in turn; the first that fails says why.
    const std::pair<const char*, std::function<int()>> steps[] = {
        {"sd_bus_new", [this] { return sd_bus_new(&bus_->Bus); }},
        {"cannot connect to the bus",
         [this, &address] {
             // The address and the bus-client mode must be set before sd_bus_start; the mode makes
             // it register with the daemon.
             sd_bus_set_address(bus_->Bus, address.c_str());
             sd_bus_set_bus_client(bus_->Bus, 1);
             return sd_bus_start(bus_->Bus);
         }},
        {"cannot register the object",
         [this] {
             return sd_bus_add_object_vtable(bus_->Bus, &bus_->Slot, "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", kFileManagerTable, this);
         }},
        {"cannot own the name", [this] { return sd_bus_request_name(bus_->Bus, "org.freedesktop.FileManager1", 0); }},
    };
    for (const auto& [what, step] : steps) {
        if (const int code = step(); code < 0) {
            error_ = std::string(what) + ": " + std::strerror(-code);
            return;
        }
    }
    registered_ = true;
    // Started after setup has finished, since an sd_bus connection must not be used from two
    // threads at once.
    thread_ = std::jthread([this] {
        while (!stop_) {
            const int processed = sd_bus_process(bus_->Bus, nullptr);
            if (processed < 0)
                return;
            // Waits at most 50,000 microseconds, so stop_ is noticed within about 50 ms on an idle
            // bus.
            if (processed == 0)
                sd_bus_wait(bus_->Bus, 50'000);
        }
    });
}

TFakeFileManager::~TFakeFileManager()
{
    // The thread must have ended before bus_ is released. After a failed setup it was never
    // started and is not joinable.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void TFakeFileManager::Record(TShowItemsCall call)
{
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<TShowItemsCall> TFakeFileManager::Calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

// Looks every 20 ms for at least count calls; a count of 0 succeeds at once. Calls takes the lock
// for the copy alone, so Record is not held up during the sleep.
bool TFakeFileManager::WaitForCalls(std::size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Calls().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace zpack::test
