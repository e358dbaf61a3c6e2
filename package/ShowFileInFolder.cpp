#include "package/ShowFileInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace zpack {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

// Long enough for a file manager that the bus starts on demand, short enough not to hang
// the window when one never answers.
constexpr int kCallTimeoutMs = 10000;

bool AskFileManager(const QString& uri)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("ShowItems"));
    // No startup notification id: this program has none to hand on.
    call << QStringList{uri} << QString();
    return bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

QString FileUri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool ShowFileInFolder(const QString& path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists())
        return false;
    if (AskFileManager(FileUri(file.absoluteFilePath())))
        return true;
    QProcess::startDetached(QStringLiteral("xdg-open"), {FileUri(file.absolutePath())});
    return false;
}

} // namespace zpack
