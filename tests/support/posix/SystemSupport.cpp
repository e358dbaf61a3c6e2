// The test helpers that ask Linux itself: the shell, the time zone, the threads.
#include "support/TestSupport.h"

#include "platform/Errors.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace zpack::test {

bool LinuxToolsAvailable()
{
    return true;
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

std::string FileNotFoundText()
{
    return SystemErrorText(ENOENT);
}

int RunCommand(const std::string& commandLine, std::string* output, bool mergeStderr)
{
    const std::string full = commandLine + (mergeStderr ? " 2>&1" : "");
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TTimeZone::TTimeZone(const char* zone)
{
    if (const char* old = std::getenv("TZ")) {
        saved_ = old;
        hadValue_ = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TTimeZone::~TTimeZone()
{
    if (hadValue_)
        ::setenv("TZ", saved_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEnvOverride::TEnvOverride(const char* name, const std::optional<std::string>& value) : name_(name)
{
    if (const char* old = std::getenv(name))
        saved_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEnvOverride::~TEnvOverride()
{
    if (saved_)
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

int RunningThreads()
{
    // ThreadSanitizer starts a background thread of its own when the process first starts one;
    // start and join one here so that thread is there at every count, not only at the later ones.
    static const bool warmed_up = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed_up;
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace zpack::test
