#include "support/TestSupport.h"

#include "platform/WorkerThread.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/wait.h>
#include <system_error>

namespace zpack::test {

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& content)
{
    WriteFile(path, std::string(content.begin(), content.end()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string Sha256Sum(const std::string& path)
{
    std::string out;
    if (RunCommand("sha256sum " + ShellQuote(path), &out, false) != 0 || out.size() < 64)
        throw std::runtime_error("sha256sum failed on " + path);
    return out.substr(0, 64);
}

int RunningThreads()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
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

TNoWorkerThreads::TNoWorkerThreads() : saved_(OnStartWorkerThread)
{
    OnStartWorkerThread = [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
}

TNoWorkerThreads::~TNoWorkerThreads()
{
    OnStartWorkerThread = saved_;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace zpack::test
