// The window's side of the build command, in one place: the adapter that the command talks
// to, and what the window shows and asks for it (the busy state, the progress beside the busy
// bar, the save dialog, the question that cancels).
#include "app/WindowBuildCommand.h"

#include "app/Form1.h"
#include "app/MessageBoxes.h"
#include "app/NativePath.h"
#include "app/ScanThumbnail.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"
#include "platform/WorkerThread.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

namespace zpack {

TWindowBuildCommand::TWindowBuildCommand(TForm1& form) : form_(form), command_(*this)
{
    command_.OnFinished = [this](bool saved) {
        if (OnFinished)
            OnFinished(saved);
    };
}

QString TWindowBuildCommand::ArchiveErrorText() const
{
    return FromNativePath(command_.ArchiveErrorText());
}

QString TWindowBuildCommand::SavedPath() const
{
    return FromNativePath(command_.SavedPath());
}

QString TWindowBuildCommand::BuildFolder() const
{
    return FromNativePath(command_.BuildFolder());
}

void TWindowBuildCommand::ShowMessage(const std::string& text)
{
    form_.ShowMessage(FromNativePath(text));
}

void TWindowBuildCommand::ShowError(const std::string& text)
{
    form_.ShowError(FromNativePath(text));
}

std::string TWindowBuildCommand::AskSavePath(const TSaveDialogSettings& settings)
{
    return ToNativePath(form_.AskSavePath(settings));
}

void TWindowBuildCommand::SetBusyIndicator(bool visible)
{
    form_.SetBusyIndicator(visible);
}

void TWindowBuildCommand::DisableCommands()
{
    form_.DisableCommands();
}

void TWindowBuildCommand::EnableCommands()
{
    form_.EnableCommands();
}

void TWindowBuildCommand::WaitForWorker(TWorkerEnd& end)
{
    QEventLoop loop;
    waitLoop_ = &loop;
    // Posted to the window's thread, never waited for. A word that comes late, after this
    // wait, only makes a later wait look at its own worker again.
    end.OnEnd([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (waitLoop_ != nullptr)
                    waitLoop_->quit();
            },
            Qt::QueuedConnection);
    });
    while (!end.Ended()) {
        // While the application quits, exec() returns at once; then wait for events
        // directly, so that the worker's word still comes and the build is not cut short.
        if (loop.exec() < 0)
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    waitLoop_ = nullptr;
}

void TWindowBuildCommand::ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent)
{
    form_.ItemProgress(FromNativePath(archiveName), itemPercent, totalPercent);
}

void TWindowBuildCommand::RevealFile(const std::string& path)
{
    form_.RevealFile(FromNativePath(path));
}

QString TForm1::AskSavePath(const TSaveDialogSettings& settings)
{
    const QString filter = QString::fromStdString(settings.Filter);
    JvSaveDialog1->setNameFilter(filter);
    JvSaveDialog1->selectNameFilter(filter);
    JvSaveDialog1->setDefaultSuffix(QString::fromStdString(settings.DefaultSuffix));
    JvSaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, !settings.ConfirmOverwrite);
    JvSaveDialog1->selectFile(QString::fromStdString(settings.ProposedName));
    return OnExecuteFileDialog(*JvSaveDialog1);
}

void TForm1::SetBusyIndicator(bool visible)
{
    building_ = visible;
    cancelShortcut_->setEnabled(visible);
    Label2->clear();
    Label2->setToolTip(QString());
    Label2->setVisible(visible);
    UpdateBusyBar();
    if (visible && !waitCursor_)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!visible && waitCursor_)
        QGuiApplication::restoreOverrideCursor();
    waitCursor_ = visible;
}

void TForm1::DisableCommands()
{
    commandsOff_ = true;
    SetBusyBarMeaning(kBuildProgressName, true);
    UpdateBusyBar();
    // Qt hands the focus of a disabled widget to the next one, which here is the request
    // list. The busy bar holds it instead, and the list takes no Tab while it lasts.
    HoldFocusFrom({BitBtn1, BitBtn2, BitBtn3, BitBtn4, JvTabControl1});
    ListView1->setFocusPolicy(Qt::ClickFocus);
    Image1->SetCommandsEnabled(false);
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        button->setEnabled(false);
    JvTabControl1->setEnabled(false);
}

void TForm1::EnableCommands()
{
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        button->setEnabled(true);
    JvTabControl1->setEnabled(true);
    ListView1->setFocusPolicy(Qt::StrongFocus);
    Image1->SetCommandsEnabled(true);
    commandsOff_ = false;
    ReturnHeldFocus();
    UpdateBusyBar();
}

void TForm1::RevealFile(const QString& path)
{
    OnRevealFile(path);
}

void TForm1::ItemProgress(const QString& archiveName, int, int totalPercent)
{
    // The worker reports every 64 KiB of output: only the latest values count, and one
    // pending call to the window thread shows them.
    {
        const std::lock_guard lock(progressMutex_);
        progressName_ = archiveName;
        progressPercent_ = totalPercent;
        if (progressPosted_)
            return;
        progressPosted_ = true;
    }
    QMetaObject::invokeMethod(this, &TForm1::ShowBuildProgress, Qt::QueuedConnection);
}

void TForm1::ShowBuildProgress()
{
    QString name;
    int percent = 0;
    {
        const std::lock_guard lock(progressMutex_);
        name = progressName_;
        percent = progressPercent_;
        progressPosted_ = false;
    }
    if (!building_)
        return;
    JvWaitingGradient1->setValue(percent);
    const QString prefix = QStringLiteral("%1 % — ").arg(percent);
    const QFontMetrics metrics(Label2->font());
    const int room = Label2->contentsRect().width() - metrics.horizontalAdvance(prefix);
    Label2->setText(prefix + metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)));
    Label2->setToolTip(name);
}

bool TForm1::AskCancelBuild()
{
    if (!building_)
        return false;
    if (buildCommand_.CancelRequested())
        return true;
    const auto box = MakeQuestionBox(this, QString::fromUtf8(kCancelBuildQuestion));
    OnExecuteMessageBox(*box);
    // The worker may have finished while the question was open: a Yes still means no package.
    if (box->clickedButton() != box->button(QMessageBox::Yes))
        return false;
    buildCommand_.RequestCancel();
    return true;
}

} // namespace zpack
