/*
 * Puts the test in the place of the user for one real window. The constructor hooks the window's
 * callbacks, so a dialog or box is first copied into a record and then answered from a queue the
 * test filled. The helper methods queue the answer they need and click the button that asks for
 * it, so a test acts through the same paths as an operator. Answers leave the queues from the
 * front, so their order must match the order in which the window asks.
 */
#include "Form1Harness.h"

#include "app/ScanThumbnail.h"
#include "support/WorkbookFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <stdexcept>

namespace zpack::test {

namespace {

TShownDialog Describe(QFileDialog& dialog)
{
    TShownDialog shown;
    shown.ObjectName = dialog.objectName();
    shown.Title = dialog.windowTitle();
    shown.AcceptMode = dialog.acceptMode();
    shown.FileMode = dialog.fileMode();
    shown.ViewMode = dialog.viewMode();
    shown.NameFilters = dialog.nameFilters();
    shown.SelectedNameFilter = dialog.selectedNameFilter();
    shown.DefaultSuffix = dialog.defaultSuffix();
    // Qt's own dialog keeps the proposed name in this field; the window uses Qt's dialog.
    if (const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        shown.ProposedName = field->text();
    else
        shown.ProposedName = QStringLiteral("<no fileNameEdit>");
    shown.ConfirmOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
    shown.SizeGripEnabled = dialog.isSizeGripEnabled();
    return shown;
}

} // namespace

bool WriteWorkbook(const QString& path, const QByteArray& payload)
{
    try {
        // The std::string arguments select the other overload, not this function again. Only
        // std::runtime_error becomes false; another exception would reach the test.
        WriteWorkbook(QFile::encodeName(path).toStdString(), payload.toStdString());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TForm1Harness::TForm1Harness()
{
    Form.OnExecuteFileDialog = [this](QFileDialog& dialog) {
        Dialogs << Describe(dialog);
        // The dialog is recorded before this check, so Dialogs also holds the unanswered ones.
        if (DialogAnswers.isEmpty()) {
            ++UnansweredDialogs;
            return QString();
        }
        return DialogAnswers.takeFirst();
    };
    Form.OnExecuteMessageBox = [this](QMessageBox& box) {
        TShownBox shown;
        shown.Title = box.windowTitle();
        shown.Text = box.text();
        shown.Icon = box.icon();
        shown.Buttons = box.standardButtons();
        for (const QAbstractButton* button : box.buttons())
            shown.ButtonTexts << button->text();
        if (box.defaultButton() != nullptr)
            shown.DefaultButton = box.standardButton(box.defaultButton());
        Boxes << shown;
        // Called before an answer is taken, so the hook can still queue the answer for this very
        // box.
        if (WhileBoxShown)
            WhileBoxShown(Boxes.constLast());
        if (!BoxAnswers.isEmpty()) {
            // The answer is used up even when the box lacks that button.
            if (QAbstractButton* button = box.button(BoxAnswers.takeFirst()))
                button->click();
        }
    };
    Form.OnRevealFile = [this](const QString& path) { Revealed << path; };
    Form.OnOpenScan = [this](const QString& path) { Opened << path; };
    Form.Image1->SetProgram(kThumbnailProgram);
}

void TForm1Harness::AttachScan(const QString& path)
{
    // Queued before the click, because click() runs the window's handler before it returns.
    DialogAnswers << path;
    Form.BitBtn1->click();
}

void TForm1Harness::AddRequest(const QString& path)
{
    DialogAnswers << path;
    Form.BitBtn2->click();
}

void TForm1Harness::AddRequests(const QStringList& paths)
{
    for (const QString& path : paths)
        AddRequest(path);
}

void TForm1Harness::RemoveWithSelection(int row)
{
    Form.ListView1->clearSelection();
    // A row of -1 leaves the selection empty.
    if (row >= 0)
        Form.ListView1->selectRow(row);
    Form.BitBtn3->click();
}

QStringList TForm1Harness::Numbers() const
{
    QStringList numbers;
    for (int row = 0; row < Form.ListView1->rowCount(); ++row)
        numbers << Form.ListView1->item(row, 0)->text();
    return numbers;
}

QStringList TForm1Harness::BoxTexts() const
{
    QStringList texts;
    for (const TShownBox& box : Boxes)
        texts << box.Text;
    return texts;
}

} // namespace zpack::test
