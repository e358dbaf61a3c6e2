/*
 * Runs the program without blocking and gathers its output until it exits, fails to start, writes
 * too much or runs out of time. Each of these ends in Finish, which keeps the first outcome and
 * ignores the rest.
 */
#include "app/ThumbnailProcess.h"

namespace zpack {

TThumbnailProcess::TThumbnailProcess(const QString& program, const QString& scanPath, QSize box, QObject* parent)
    : QObject(parent)
{
    // What it says on its standard error is of no use to the operator.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
        output_ += process_.readAllStandardOutput();
        if (output_.size() > kMaxPreviewBytes)
            Finish(std::nullopt);
    });
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        output_ += process_.readAllStandardOutput();
        if (status == QProcess::NormalExit && exitCode == 0)
            Finish(DecodeScanPreview(output_));
        else
            Finish(std::nullopt);
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash also raises finished, which ends the run there; a failed start does not, so it
        // is handled here.
        if (error == QProcess::FailedToStart)
            Finish(std::nullopt);
    });
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { Finish(std::nullopt); });
    timeout_.start(kTimeoutMs);
    // The arguments go to the program as they are: no shell reads them.
    process_.start(program, {QStringLiteral("%1x%2").arg(box.width()).arg(box.height()), scanPath});
}

TThumbnailProcess::~TThumbnailProcess()
{
    // Set before the kill, so that the finished signal arriving during the wait cannot emit Done
    // from an object being destroyed.
    done_ = true;
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(-1);
    }
}

void TThumbnailProcess::Finish(std::optional<TScanPreview> result)
{
    if (done_)
        return;
    // Set before the kill for the same reason: the finished signal that follows finds the outcome
    // already settled.
    done_ = true;
    timeout_.stop();
    if (process_.state() != QProcess::NotRunning)
        process_.kill();
    output_.clear();
    result_ = std::move(result);
    emit Done();
}

} // namespace zpack
