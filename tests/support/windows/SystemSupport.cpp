// The test helpers that ask the system itself, for a test program built for Windows.
#include "support/TestSupport.h"

#include "platform/Errors.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <memory>

namespace zpack::test {

bool LinuxToolsAvailable()
{
    return false;
}

bool RunningAsRoot()
{
    return false;
}

// A test that gets here lacks its ZPACK_NEEDS_LINUX_TOOLS(): it fails, rather than passing
// with a check that was never made.
int RunCommand(const std::string& commandLine, std::string*, bool)
{
    ADD_FAILURE() << "a Windows test program cannot run: " << commandLine;
    return -1;
}

TTimeZone::TTimeZone(const char* zone)
{
    ADD_FAILURE() << "a Windows test program cannot set its time zone to " << zone;
}

TTimeZone::~TTimeZone() = default;

// _putenv_s with an empty value removes the variable, as unsetenv does.
TEnvOverride::TEnvOverride(const char* name, const std::optional<std::string>& value) : name_(name)
{
    if (const char* old = std::getenv(name))
        saved_ = old;
    ::_putenv_s(name, value ? value->c_str() : "");
}

TEnvOverride::~TEnvOverride()
{
    ::_putenv_s(name_.c_str(), saved_ ? saved_->c_str() : "");
}

std::string FileNotFoundText()
{
    return SystemErrorText(ERROR_FILE_NOT_FOUND);
}

int RunningThreads()
{
    // GoogleTest for Windows watches each thread that first uses its thread-local trace stack
    // (SCOPED_TRACE) from a thread of its own, for the rest of the thread's life: used here
    // first, that watcher is counted before and after a test's traces alike.
    {
        SCOPED_TRACE("counting threads");
    }
    const std::unique_ptr<void, decltype(&::CloseHandle)> snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0),
                                                                   &::CloseHandle);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++count;
    }
    return count;
}

} // namespace zpack::test
