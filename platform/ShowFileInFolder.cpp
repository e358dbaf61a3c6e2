#include "platform/ShowFileInFolder.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zpack {

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";

// Long enough for a file manager that the bus starts on demand, short enough not to hang
// the window when one never answers.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

struct TBusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct TMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

bool AskFileManager(const std::string& uri)
{
    sd_bus* opened = nullptr;
    // The session bus of DBUS_SESSION_BUS_ADDRESS, else the user's bus in XDG_RUNTIME_DIR.
    if (sd_bus_open_user(&opened) < 0)
        return false;
    const std::unique_ptr<sd_bus, TBusCloser> bus(opened);
    sd_bus_message* made = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &made, kService, kObjectPath, kInterface, "ShowItems") < 0)
        return false;
    const std::unique_ptr<sd_bus_message, TMessageUnref> call(made);
    // No startup notification id: this program has none to hand on.
    if (sd_bus_message_append(call.get(), "ass", 1, uri.c_str(), "") < 0)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call(bus.get(), call.get(), kCallTimeoutUs, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return result >= 0;
}

// The program's path as the shell would find it on PATH; empty when there is none.
std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts program with one argument, detached: a child that starts it and ends at once, so
// that the program is nobody's child to be waited for. Only calls that are safe after a
// fork in a program with threads run in the children.
void StartDetached(const std::string& program, const std::string& argument)
{
    const std::string found = FindOnPath(program);
    if (found.empty())
        return;
    std::vector<char*> argv = {const_cast<char*>(found.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string AbsolutePath(const std::string& path)
{
    std::string absolute = path.front() == '/' ? path : CurrentDirectory() + "/" + path;
    absolute = CanonicalizePath(absolute);
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    return absolute;
}

} // namespace

std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += HexByte(byte);
        }
    }
    return uri;
}

bool ShowFileInFolder(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    const std::string file = AbsolutePath(path);
    if (AskFileManager(FileUri(file)))
        return true;
    std::string folder = ExtractFilePath(file);
    if (folder.size() > 1)
        folder.pop_back();
    StartDetached("xdg-open", FileUri(folder));
    return false;
}

} // namespace zpack
