// Lets files dragged from the file browser be dropped onto a widget.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace zpack {

class TFileDropFilter : public QObject {
    Q_OBJECT

public:
    // Accepts a drag onto target when it carries only existing regular files, at most
    // maxFiles of them (0: any number), and accepting() says yes at that moment. A drop then
    // hands the files' paths, in the drag's order, to onDrop once control is back in the
    // event loop. The filter is a child of target.
    TFileDropFilter(QWidget& target, int maxFiles, std::function<bool()> accepting,
                    std::function<void(const QStringList&)> onDrop);

    // The paths a drag carries when it is acceptable, else an empty list.
    QStringList AcceptablePaths(const QMimeData* data) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int maxFiles_;
    std::function<bool()> accepting_;
    std::function<void(const QStringList&)> onDrop_;
};

} // namespace zpack
