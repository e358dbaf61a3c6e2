// One run of the thumbnail program (zpack-thumbnail) over one scan. The program reads the
// scan in a process of its own, so that the window's thread never waits on it and a file
// that crashes or stalls the readers costs a thumbnail, never the window.
#pragma once

#include "app/ScanPreview.h"

#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTimer>

#include <optional>

namespace zpack {

class TThumbnailProcess : public QObject {
    Q_OBJECT

public:
    // How long the program may take, on the clock; then it is killed. It limits its own
    // memory and processor time too (ThumbnailMain.cpp).
    static constexpr int kTimeoutMs = 20000;

    // Starts program on scanPath, asking for a page that fits box (in device pixels).
    TThumbnailProcess(const QString& program, const QString& scanPath, QSize box, QObject* parent = nullptr);
    // Kills the program if it still runs, and waits for it to end.
    ~TThumbnailProcess() override;

    bool Running() const { return !done_; }
    // The program's process id while it runs; 0 otherwise.
    qint64 ProcessId() const { return process_.processId(); }
    // After Done: the preview, or std::nullopt when the program did not start, failed, was
    // killed, ran too long or wrote something else than a preview.
    const std::optional<TScanPreview>& Result() const { return result_; }

signals:
    // Once, when the program has ended or been given up.
    void Done();

private:
    void Finish(std::optional<TScanPreview> result);

    QProcess process_;
    QTimer timeout_;
    QByteArray output_;
    std::optional<TScanPreview> result_;
    bool done_ = false;
};

} // namespace zpack
