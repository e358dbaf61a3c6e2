// Helpers for the tests of the build run and of zpack-cli: a Qt application object, an
// independent reading of a package, a private session bus with a fake file manager.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace zpack::test {

// Creates the program's QCoreApplication on first use; it lives until the program ends.
void EnsureQtApplication();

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

    const QString& Address() const { return address_; }
    const QString& Error() const { return error_; }

private:
    QProcess daemon_;
    QString address_;
    QString error_;
    std::optional<TEnvOverride> env_;
};

// One ShowItems call as the fake file manager received it.
struct TShowItemsCall {
    QStringList Uris;
    QString StartupId;
};

// The D-Bus object of the fake file manager; its calls arrive on its own thread.
class TFakeFileManagerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<TShowItemsCall> Calls() const;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    mutable std::mutex mutex_;
    std::vector<TShowItemsCall> calls_;
};

// org.freedesktop.FileManager1 on the bus at address, served from a thread of its own so
// that a blocking call from the test's thread gets its answer.
class TFakeFileManager {
public:
    explicit TFakeFileManager(const QString& address);
    ~TFakeFileManager();
    TFakeFileManager(const TFakeFileManager&) = delete;
    TFakeFileManager& operator=(const TFakeFileManager&) = delete;

    // False (with the bus's error in Error()) when the name or the object could not be
    // registered.
    bool Registered() const { return registered_; }
    const QString& Error() const { return error_; }
    std::vector<TShowItemsCall> Calls() const { return object_.Calls(); }
    // Waits up to the given time for at least count calls (for callers in other processes).
    bool WaitForCalls(std::size_t count, int timeoutMs) const;

private:
    QString connectionName_;
    TFakeFileManagerObject object_;
    std::unique_ptr<QThread> thread_;
    bool registered_ = false;
    QString error_;
};

} // namespace zpack::test
