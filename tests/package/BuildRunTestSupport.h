// Helpers for the tests of the build run and of zpack-cli: an independent reading of a
// package, a private session bus with a fake file manager, environment overrides.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zpack::test {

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

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// What Python's zipfile and xml.etree read from a package.
struct TPackageReport {
    std::string Error;                           // set when the package could not be read at all
    bool CrcOk = false;                          // zipfile.testzip() found no bad member
    std::vector<std::string> Names;              // in central directory order
    std::map<std::string, std::string> Sha256;   // member name -> lower-case SHA-256 of its bytes
    std::string RootTag;                         // "{namespace}FileList"
    std::map<std::string, std::string> Root;     // the root's attributes
    std::vector<std::string> ManifestFiles;      // FileName of each File element
};
TPackageReport ReadPackage(const std::string& zipPath);

// Runs a Python script on a package and reads back what it printed: one record a line, each
// field a hexadecimal UTF-8 text after a tag ("name 61", "sha 61 <digest>", ...), so that
// no name needs quoting. The records by tag, in order.
std::multimap<std::string, std::vector<std::string>> RunRecordScript(const std::string& script,
                                                                     const std::string& zipPath, std::string& error);
// A hexadecimal text back as its bytes.
std::string FromHex(const std::string& hex);

// True when `unzip -t` accepts the archive.
bool UnzipAccepts(const std::string& zipPath);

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
