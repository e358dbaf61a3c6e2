// The window's side of the build command, its dialogs and message boxes, drops and closing.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/FileDrop.h"
#include "app/MessageBoxes.h"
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
    JvWaitingGradient1->SetActive(visible);
    if (visible && !waitCursor_)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!visible && waitCursor_)
        QGuiApplication::restoreOverrideCursor();
    waitCursor_ = visible;
}

void TForm1::DisableCommands()
{
    // Qt hands the focus of a disabled widget to the next one, which here is the request
    // list. The window itself holds it instead, and the list takes no Tab while it lasts.
    QWidget* focus = focusWidget();
    if (focus == BitBtn1 || focus == BitBtn2 || focus == BitBtn3 || focus == BitBtn4 || focus == JvTabControl1) {
        focusBeforeBuild_ = focus;
        centralWidget()->setFocus(Qt::OtherFocusReason);
    }
    ListView1->setFocusPolicy(Qt::ClickFocus);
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
    if (focusBeforeBuild_ != nullptr && focusWidget() == centralWidget())
        focusBeforeBuild_->setFocus(Qt::OtherFocusReason);
    focusBeforeBuild_ = nullptr;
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
