/*
 * Gives the tests whole-file reads and writes, shell command arguments and a switch that makes
 * worker threads fail to start. A file that cannot be opened or written raises std::runtime_error.
 */
#include "support/TestSupport.h"

#include "platform/WorkerThread.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace zpack::test {

void WriteFile(const std::string& path, const std::string& content)
{
    // Binary mode keeps line ends byte for byte on Windows too, so sizes and checksums match
    // content.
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

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single-quoted shell text cannot hold a quote, so each one closes the text, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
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
    // The digest comes before the file name; standard error is kept out so that no message lands
    // in front of it.
    if (RunCommand("sha256sum " + ShellQuote(path), &out, false) != 0 || out.size() < 64)
        throw std::runtime_error("sha256sum failed on " + path);
    return out.substr(0, 64);
}

TNoWorkerThreads::TNoWorkerThreads() : saved_(OnStartWorkerThread)
{
    // This is the error std::thread itself raises when the system has no thread to give.
    OnStartWorkerThread = [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
}

TNoWorkerThreads::~TNoWorkerThreads()
{
    OnStartWorkerThread = saved_;
}

std::string Upper(std::string text)
{
    // std::toupper is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace zpack::test
