#include "package/ZipThread.h"

#include "package/BuildCommand.h"
#include "zip/ZipWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace zpack {

TZipThread::TZipThread(TBuildCommand& command) : command_(command)
{
}

TZipThread::~TZipThread()
{
    // The command joins the worker after SignalDone; this only matters when the command
    // left its wait early. The worker may then still be blocked in a call to this thread,
    // so keep running those calls until it has ended.
    while (!wait(QDeadlineTimer(50)))
        QCoreApplication::sendPostedEvents();
}

void TZipThread::run()
{
    Execute();
}

void TZipThread::Execute()
{
    try {
        TZipWriter writer;
        writer.UseUtf8Names = false;
        if (OnProgress) {
            writer.OnItemProgress = [this](TZipWriter&, const std::string& archiveName, std::uint8_t itemPercent,
                                           std::uint8_t totalPercent, bool&, TItemProgressStage) {
                OnProgress(archiveName, itemPercent, totalPercent);
            };
        }
        try {
            // Every line names a file (never a folder), so each adds exactly one item. A
            // file missing now would leave the archive without an entry that the manifest
            // lists: that package is incomplete, not a success.
            const std::int32_t added = writer.AddEntryList(*ListFiles, true);
            if (added != static_cast<std::int32_t>(ListFiles->size()))
                SignalArchiveError();
            else if (writer.BuildArchive(ZipNameFile) != TArchiveBuildResult::abrDone)
                SignalArchiveError();
        } catch (...) {
            // Reported as the archive error; the command shows it. Nothing may leave run().
            SignalArchiveError();
        }
    } catch (...) {
        // The writer could not even be created: no archive exists.
        SignalArchiveError();
    }
    SignalDone();
}

void TZipThread::SignalArchiveError()
{
    QMetaObject::invokeMethod(
        &command_, [this] { command_.SignalArchiveError(); }, Qt::BlockingQueuedConnection);
}

void TZipThread::SignalDone()
{
    QMetaObject::invokeMethod(
        &command_, [this] { command_.SignalDone(); }, Qt::BlockingQueuedConnection);
}

} // namespace zpack
