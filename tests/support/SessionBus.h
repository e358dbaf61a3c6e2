// A session bus of the test's own, and a fake file manager on it: what the reveal of a saved
// package talks to, without a desktop.
#pragma once

#include "support/TestSupport.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zpack::test {

// A dbus-daemon of our own with a configuration that activates nothing. Its address is put
// in DBUS_SESSION_BUS_ADDRESS for this process and its children until it is stopped.
class TPrivateSessionBus {
public:
    // Starts the daemon; Address() is empty and Error() says why when it failed.
    explicit TPrivateSessionBus(const std::string& folder);
    ~TPrivateSessionBus();
    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

    const std::string& Address() const { return address_; }
    const std::string& Error() const { return error_; }

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::string error_;
    std::optional<TEnvOverride> env_;
};

// One ShowItems call as the fake file manager received it.
struct TShowItemsCall {
    std::vector<std::string> Uris;
    std::string StartupId;
};

// org.freedesktop.FileManager1 on the bus at address, served from a thread of its own so
// that a blocking call from the test's thread gets its answer.
class TFakeFileManager {
public:
    explicit TFakeFileManager(const std::string& address);
    ~TFakeFileManager();
    TFakeFileManager(const TFakeFileManager&) = delete;
    TFakeFileManager& operator=(const TFakeFileManager&) = delete;

    // False (with the bus's error in Error()) when the name or the object could not be
    // registered.
    bool Registered() const { return registered_; }
    const std::string& Error() const { return error_; }
    std::vector<TShowItemsCall> Calls() const;
    // Waits up to the given time for at least count calls (for callers in other processes).
    bool WaitForCalls(std::size_t count, int timeoutMs) const;

    // The bus's method handler; public for the C callback only.
    void Record(TShowItemsCall call);

private:
    struct TBus;
    std::unique_ptr<TBus> bus_;
    mutable std::mutex mutex_;
    std::vector<TShowItemsCall> calls_;
    std::atomic_bool stop_ = false;
    std::jthread thread_;
    bool registered_ = false;
    std::string error_;
};

} // namespace zpack::test
