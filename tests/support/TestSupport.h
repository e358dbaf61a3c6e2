// Helpers shared by the test programs.
#pragma once

#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zpack::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTestDir {
public:
    TTestDir() : folder_("zpack-test-") {}

    // The folder, ending with "/".
    const std::string& Path() const { return folder_.Path(); }
    // Path() + name.
    std::string operator/(const std::string& name) const { return Path() + name; }

private:
    TTempFolder folder_;
};

void WriteFile(const std::string& path, const std::string& content);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& content);
std::string ReadFile(const std::string& path);

// A fixture for the writer's tests: a folder for the source files and the archive out.zip.
class TWriterFolderTest : public ::testing::Test {
protected:
    // Writes a file in the folder and returns its path.
    std::string MakeFile(const std::string& name, const std::string& content)
    {
        WriteFile(dir / name, content);
        return dir / name;
    }

    TTestDir dir;
    const std::string archive = dir / "out.zip";
};

// Upper-case text (ASCII).
std::string Upper(std::string text);

// False in a test program built for Windows, which can start neither the shell nor the Linux
// programs that give the second opinions (unzip, 7z, bsdtar, Python, Java, sha256sum), nor
// set its own time zone (Windows keeps one for the whole system).
bool LinuxToolsAvailable();

// True when the tests run as root (never on Windows).
bool RunningAsRoot();

// Runs a shell command line; returns its exit status, and its standard output (and error,
// when mergeStderr) in output.
int RunCommand(const std::string& commandLine, std::string* output = nullptr, bool mergeStderr = true);

// Pins the process's time zone (TZ) for a scope and restores the previous setting afterwards.
class TTimeZone {
public:
    explicit TTimeZone(const char* zone);
    ~TTimeZone();
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

private:
    std::string saved_;
    bool hadValue_ = false;
};

// The system's own text for a file that is not there (ENOENT; ERROR_FILE_NOT_FOUND on Windows),
// as the platform layer's errors carry it.
std::string FileNotFoundText();

// Sets an environment variable (unsets it for nullopt) and restores the old value.
class TEnvOverride {
public:
    TEnvOverride(const char* name, const std::optional<std::string>& value);
    ~TEnvOverride();
    TEnvOverride(const TEnvOverride&) = delete;
    TEnvOverride& operator=(const TEnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

// Lower-case hexadecimal SHA-256 of a file as sha256sum prints it.
std::string Sha256Sum(const std::string& path);

// The threads this process runs now, as the kernel lists them (/proc/self/task; on Windows
// a snapshot of the system's threads).
int RunningThreads();

// While it lives, every worker thread fails to start (OnStartWorkerThread), as on a system
// that makes no more threads; then they start as before.
class TNoWorkerThreads {
public:
    TNoWorkerThreads();
    ~TNoWorkerThreads();
    TNoWorkerThreads(const TNoWorkerThreads&) = delete;
    TNoWorkerThreads& operator=(const TNoWorkerThreads&) = delete;

private:
    std::function<void()> saved_;
};

} // namespace zpack::test

// Skips a test that needs what LinuxToolsAvailable() names, saying so.
#define ZPACK_NEEDS_LINUX_TOOLS()                                                                       \
    if (!::zpack::test::LinuxToolsAvailable())                                                          \
    GTEST_SKIP() << "needs the shell, the Linux tools that give second opinions or the TZ variable, "  \
                    "none of which a Windows program has"

// Checks that a statement throws the given class with exactly the given message.
#define EXPECT_THROW_MSG(statement, ExceptionClass, expectedMessage)                     \
    do {                                                                                 \
        try {                                                                            \
            statement;                                                                   \
            ADD_FAILURE() << "Expected " #ExceptionClass ", nothing was thrown";         \
        } catch (const ExceptionClass& caught_) {                                        \
            EXPECT_EQ(std::string(caught_.what()), std::string(expectedMessage));        \
        } catch (const std::exception& other_) {                                         \
            ADD_FAILURE() << "Expected " #ExceptionClass ", got: " << other_.what();     \
        }                                                                                \
    } while (false)
