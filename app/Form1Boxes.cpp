// The window's message boxes, drops, busy bar and closing.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/FileDrop.h"
#include "app/MessageBoxes.h"
#include "app/NativePath.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"
#include "platform/ShowFileInFolder.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

namespace zpack {

void TForm1::InstallDefaultSeams()
{
    OnExecuteFileDialog = [](QFileDialog& dialog) { return ExecuteFileDialog(dialog); };
    OnExecuteMessageBox = [](QMessageBox& box) {
        box.exec();
        ReturnFocusToOwner(box);
    };
    OnRevealFile = [](const QString& path) { ShowFileInFolder(ToNativePath(path)); };
}

void TForm1::CreateDropTargets()
{
    // A drop is taken only while the command it stands for could be given. Each filter is
    // owned by the widget it watches.
    new TFileDropFilter(
        *Panel2, 1, [this] { return BitBtn1->isEnabled(); },
        [this](const QStringList& paths) { AttachScanDocument(paths.constFirst()); });
    new TFileDropFilter(
        *ListView1->viewport(), 0, [this] { return BitBtn2->isEnabled(); },
        [this](const QStringList& paths) { AddRequestFiles(paths); });
}

void TForm1::ShowMessage(const QString& text)
{
    const auto box = MakeMessageBox(this, text);
    OnExecuteMessageBox(*box);
}

void TForm1::ShowError(const QString& text)
{
    const auto box = MakeErrorBox(this, text);
    OnExecuteMessageBox(*box);
}

void TForm1::SetBusyBarMeaning(const char* name, bool percentage)
{
    JvWaitingGradient1->setAccessibleName(QString::fromUtf8(name));
    JvWaitingGradient1->setRange(0, percentage ? 100 : 0);
    JvWaitingGradient1->setValue(0);
}

void TForm1::UpdateBusyBar()
{
    // Shown from the moment the commands go off until they are back, and while a package is
    // checked: so the bar that holds the focus is not hidden before the focus goes back, and
    // no other control takes it in between.
    const bool wanted = commandsOff_ || building_ || PackageCheckRunning();
    if (wanted != JvWaitingGradient1->Active())
        JvWaitingGradient1->SetActive(wanted);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the last window would end every nested event loop at once, the build
    // command's wait included. The window closes instead once the command has cleaned up:
    // while the worker builds or copies the package, only when the operator agrees to cancel
    // the build; in any other step of the command, once it is over.
    if (buildCommand_.Running()) {
        event->ignore();
        if (!building_ || AskCancelBuild())
            closePending_ = true;
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && maximiseAction_ != nullptr)
        UpdateMaximiseAction();
    QMainWindow::changeEvent(event);
}

} // namespace zpack
