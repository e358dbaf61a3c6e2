// The package check of the window, off the window thread.
#pragma once

#include "package/PackageCheck.h"

#include <QString>
#include <QThread>

#include <atomic>

namespace zpack {

// Checks one package on a thread of its own; finished() (queued to the window) says it has
// ended. Destroying the object cancels a check still running and waits for its thread.
class TPackageCheckThread : public QThread {
    Q_OBJECT

public:
    explicit TPackageCheckThread(QString path, QObject* parent = nullptr);
    ~TPackageCheckThread() override;

    const QString& Path() const { return path_; }
    // Read once finished() has been emitted.
    const TPackageCheck& Result() const { return result_; }

protected:
    void run() override;

private:
    QString path_;
    TPackageCheck result_;
    std::atomic<bool> cancel_ = false;
};

} // namespace zpack
