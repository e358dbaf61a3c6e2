// The window's side of the build command, its dialogs and message boxes, drops and closing.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/FileDrop.h"
#include "app/MessageBoxes.h"
#include "app/ScanThumbnail.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"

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
    OnRevealFile = [this](const QString& path) { IBuildUi::RevealFile(path); };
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

QString TForm1::AskSavePath(const TSaveDialogSettings& settings)
{
    JvSaveDialog1->setNameFilter(settings.Filter);
    JvSaveDialog1->selectNameFilter(settings.Filter);
    JvSaveDialog1->setDefaultSuffix(settings.DefaultSuffix);
    JvSaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, !settings.ConfirmOverwrite);
    JvSaveDialog1->selectFile(settings.ProposedName);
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

void TForm1::RevealFile(const QString& path)
{
    OnRevealFile(path);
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
