#include "Form1Harness.h"

#include "app/ScanThumbnail.h"

#include <QFile>
#include <QFileInfo>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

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
    gsf_init();
    GsfOutput* file = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (file == nullptr)
        return false;
    GsfOutfile* compound = gsf_outfile_msole_new(file);
    GsfOutput* stream = gsf_outfile_new_child(compound, "Workbook", FALSE);
    bool written = gsf_output_write(stream, static_cast<size_t>(payload.size()),
                                    reinterpret_cast<const guint8*>(payload.constData()));
    written = gsf_output_close(stream) && written;
    g_object_unref(stream);
    written = gsf_output_close(GSF_OUTPUT(compound)) && written;
    g_object_unref(compound);
    g_object_unref(file);
    return written;
}

TForm1Harness::TForm1Harness()
{
    Form.OnExecuteFileDialog = [this](QFileDialog& dialog) {
        Dialogs << Describe(dialog);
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
        if (WhileBoxShown)
            WhileBoxShown(Boxes.constLast());
        if (!BoxAnswers.isEmpty()) {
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
