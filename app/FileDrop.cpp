/*
 * Watches a widget's drag and drop events and turns an acceptable drop into local paths for a
 * callback. Enter, move and drop each repeat the same check, so a change during the drag is
 * noticed. The callback runs later, from the event queue.
 */
#include "app/FileDrop.h"

#include "platform/FileSystem.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace zpack {

TFileDropFilter::TFileDropFilter(QWidget& target, int maxFiles, std::function<bool()> accepting,
                                 std::function<void(const QStringList&)> onDrop)
    : QObject(&target), maxFiles_(maxFiles), accepting_(std::move(accepting)), onDrop_(std::move(onDrop))
{
    target.setAcceptDrops(true);
    target.installEventFilter(this);
}

QStringList TFileDropFilter::AcceptablePaths(const QMimeData* data) const
{
    if (data == nullptr || !data->hasUrls() || !accepting_())
        return {};
    const QList<QUrl> urls = data->urls();
    // Too many files refuse the whole drag, not just the surplus: with a limit of 1, two URLs give
    // an empty list.
    if (urls.isEmpty() || (maxFiles_ > 0 && urls.size() > maxFiles_))
        return {};
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // Folders and vanished files are refused, as the open dialog refuses them.
        if (path.isEmpty() || !FileExists(QFile::encodeName(path).toStdString()))
            return {};
        paths << path;
    }
    return paths;
}

bool TFileDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (AcceptablePaths(drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Read into a list now, because the event's data may be gone when the queued call runs.
        const QStringList paths = AcceptablePaths(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        // A source told that its files were moved may delete them; a copy leaves them in place.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Handled after the drop has returned: a message box opened inside the drop would
        // keep the drag's source waiting until the operator closed it.
        QMetaObject::invokeMethod(
            this, [this, paths] { onDrop_(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace zpack
