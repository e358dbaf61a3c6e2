#include "BuildRunTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zpack::test {

namespace {

// Owns the program's QCoreApplication. It must be gone before the program's static objects
// are destroyed (Qt's own among them), so GoogleTest ends it when the last test has run.
class TQtEnvironment : public ::testing::Environment {
public:
    void Ensure()
    {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[12] = "zpack-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// GoogleTest takes ownership of a registered environment.
TQtEnvironment* const gQtEnvironment =
    static_cast<TQtEnvironment*>(::testing::AddGlobalTestEnvironment(std::make_unique<TQtEnvironment>().release()));

} // namespace

void EnsureQtApplication()
{
    gQtEnvironment->Ensure();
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

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads the package with modules that share no code with the writer or the manifest.
constexpr const char* kReadPackageScript = R"(
import hashlib, json, sys, zipfile
import xml.etree.ElementTree as ET
ns = "{http://tempuri.org/XMLSchema.xsd}"
with zipfile.ZipFile(sys.argv[1]) as z:
    report = {"bad": z.testzip(), "names": z.namelist()}
    report["sha256"] = {n: hashlib.sha256(z.read(n)).hexdigest() for n in report["names"]}
    if "FileList.xml" in report["names"]:
        root = ET.fromstring(z.read("FileList.xml"))
        report["root"] = root.tag
        report["attributes"] = dict(root.attrib)
        report["files"] = [f.get("FileName") for f in root.findall(ns + "File")]
print(json.dumps(report))
)";

std::string Utf8(const QJsonValue& value)
{
    return value.toString().toStdString();
}

} // namespace

TPackageReport ReadPackage(const std::string& zipPath)
{
    TPackageReport report;
    std::string output;
    if (RunCommand("python3 -c " + ShellQuote(kReadPackageScript) + " " + ShellQuote(zipPath), &output, false) != 0) {
        report.Error = "python3 could not read " + zipPath;
        return report;
    }
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
    report.CrcOk = json.value("bad").isNull();
    for (const auto& name : json.value("names").toArray())
        report.Names.push_back(Utf8(name));
    const QJsonObject sums = json.value("sha256").toObject();
    for (auto it = sums.begin(); it != sums.end(); ++it)
        report.Sha256[it.key().toStdString()] = Utf8(it.value());
    report.RootTag = Utf8(json.value("root"));
    const QJsonObject attributes = json.value("attributes").toObject();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        report.Root[it.key().toStdString()] = Utf8(it.value());
    for (const auto& name : json.value("files").toArray())
        report.ManifestFiles.push_back(Utf8(name));
    return report;
}

bool UnzipAccepts(const std::string& zipPath)
{
    return RunCommand("unzip -tq " + ShellQuote(zipPath), nullptr) == 0;
}

TPrivateSessionBus::TPrivateSessionBus(const std::string& folder)
{
    // No <servicedir>: a name that nobody owns stays unknown instead of starting a program.
    const std::string config = folder + "bus.conf";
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
    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments({"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address=1"});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
        error_ = "dbus-daemon did not start: " + daemon_.errorString();
        return;
    }
    const QDeadlineTimer deadline(10000);
    while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        error_ = "dbus-daemon printed no address: " + QString::fromUtf8(daemon_.readAllStandardError());
        return;
    }
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_.toStdString());
}

TPrivateSessionBus::~TPrivateSessionBus()
{
    env_.reset();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

std::vector<TShowItemsCall> TFakeFileManagerObject::Calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

void TFakeFileManagerObject::ShowItems(const QStringList& uris, const QString& startupId)
{
    const std::lock_guard lock(mutex_);
    calls_.push_back({uris, startupId});
}

TFakeFileManager::TFakeFileManager(const QString& address)
    : connectionName_("fake-file-manager"), thread_(std::make_unique<QThread>())
{
    thread_->start();
    object_.moveToThread(thread_.get());
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        error_ = bus.lastError().message();
        return;
    }
    if (!bus.registerObject("/org/freedesktop/FileManager1", &object_, QDBusConnection::ExportAllSlots)) {
        error_ = "cannot register the object: " + bus.lastError().message();
        return;
    }
    if (!bus.registerService("org.freedesktop.FileManager1")) {
        error_ = "cannot own the name: " + bus.lastError().message();
        return;
    }
    registered_ = true;
}

TFakeFileManager::~TFakeFileManager()
{
    {
        QDBusConnection bus(connectionName_);
        bus.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus(connectionName_);
    thread_->quit();
    thread_->wait();
}

bool TFakeFileManager::WaitForCalls(std::size_t count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (Calls().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace zpack::test
