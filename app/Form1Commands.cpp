// The window's commands: the scan document, the request list and the two menu items.
#include "app/Form1.h"

#include "app/TabStrip.h"
#include "app/NativePath.h"
#include "package/RequestList.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

#include <exception>
#include <string>

namespace zpack {

QString TForm1::ScanPath() const
{
    return Edit1->text();
}

QStringList TForm1::RequestPaths() const
{
    QStringList paths;
    for (int row = 0; row < ListView1->rowCount(); ++row)
        paths << ListView1->item(row, 1)->text();
    return paths;
}

TBuildSelections TForm1::Selections() const
{
    TBuildSelections selections{ToNativePath(ScanPath()), {}, JvTabControl1->currentIndex(), {}};
    for (const QString& path : RequestPaths())
        selections.RequestPaths.push_back(ToNativePath(path));
    return selections;
}

bool TForm1::IsNameInList(const QString& path) const
{
    return TakenNames(true).Contains(ToNativePath(path));
}

TTakenNames TForm1::TakenNames(bool withScan) const
{
    TTakenNames taken;
    if (withScan)
        taken.Add(ToNativePath(ScanPath()));
    for (int row = 0; row < ListView1->rowCount(); ++row)
        taken.Add(ToNativePath(ListView1->item(row, 1)->text()));
    return taken;
}

void TForm1::FormCreate()
{
    ClearWindow();
}

void TForm1::JvTabControl1Change(int)
{
    // A new request kind starts a package from nothing.
    ClearWindow();
}

void TForm1::ClearWindow()
{
    Edit1->clear();
    ListView1->setRowCount(0);
    buildCommand_.LowerBusyFlag();
}

void TForm1::SetOpenDialogFilter(const QString& filter)
{
    JvOpenDialog1->setNameFilter(filter);
    if (!filter.isEmpty())
        JvOpenDialog1->selectNameFilter(filter);
    // selectFile() ignores an empty name, so the field that Qt's own dialog keeps the name
    // in is cleared directly (the window always uses Qt's dialog).
    if (auto* fileName = JvOpenDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        fileName->clear();
}

void TForm1::BitBtn1Click()
{
    JvOpenDialog1->setWindowTitle(QString::fromUtf8(kScanDialogTitle));
    SetOpenDialogFilter(QString::fromUtf8(kScanFilter));
    const QString path = OnExecuteFileDialog(*JvOpenDialog1);
    if (!path.isEmpty())
        AttachScanDocument(path);
}

void TForm1::AttachScanDocument(const QString& path)
{
    // The name must pass unchanged to a Windows receiver. The scan and the request files
    // share the archive's top level and FileList.xml is the manifest's: one name twice would
    // let one entry overwrite the other when unpacked. The scan being replaced does not count.
    TTakenNames taken = TakenNames(false);
    if (const std::string refusal = taken.Admit(ToNativePath(path)); !refusal.empty()) {
        ShowMessage(QString::fromStdString(refusal));
        return;
    }
    Edit1->setText(path);
}

void TForm1::BitBtn2Click()
{
    JvOpenDialog1->setWindowTitle(QString::fromUtf8(kRequestDialogTitle));
    SetOpenDialogFilter(QString::fromUtf8(kRequestFilter));
    const QString path = OnExecuteFileDialog(*JvOpenDialog1);
    if (!path.isEmpty())
        AddRequestFile(path);
    SetOpenDialogFilter(QString());
}

void TForm1::AddRequestFile(const QString& path)
{
    try {
        TTakenNames taken = TakenNames(true);
        if (const std::string refusal = taken.Admit(ToNativePath(path)); !refusal.empty()) {
            ShowMessage(QString::fromStdString(refusal));
            return;
        }
        AppendRequestRow(path);
    } catch (const std::exception&) {
        // The list keeps whatever the failed step left; the error goes no further.
        ShowMessage(QString::fromUtf8(kAddFileError));
    }
}

void TForm1::AddRequestFiles(const QStringList& paths)
{
    if (paths.size() == 1) {
        AddRequestFile(paths.constFirst());
        return;
    }
    // Many files at once: the good ones are added in order, and one box afterwards names
    // each refused file, as zpack-cli names them, rather than one box per file.
    QStringList refused;
    qsizetype refusedFiles = 0;
    try {
        TTakenNames taken = TakenNames(true);
        for (const QString& path : paths) {
            const std::string refusal = taken.Admit(ToNativePath(path));
            if (refusal.empty()) {
                AppendRequestRow(path);
                continue;
            }
            if (++refusedFiles > kMaxRefusalsShown)
                continue;
            refused << QString::fromStdString(refusal);
            // The name's own message names the file; for a taken name the path says which.
            if (refusal == kNameInList)
                refused << path;
        }
    } catch (const std::exception&) {
        ShowMessage(QString::fromUtf8(kAddFileError));
        return;
    }
    if (refusedFiles > kMaxRefusalsShown)
        refused << QStringLiteral("… (всего не добавлено: %1)").arg(refusedFiles);
    if (!refused.isEmpty())
        ShowMessage(refused.join(QLatin1Char('\n')));
}

void TForm1::AppendRequestRow(const QString& path)
{
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    ListView1->setItem(row, 0, new QTableWidgetItem(QString::number(ListView1->rowCount())));
    auto* pathItem = new QTableWidgetItem(path);
    pathItem->setTextAlignment(Qt::AlignCenter);
    // A screen reader says the file's name as the focus moves, and the path on request (or
    // what the file is, when it does not look like a workbook).
    pathItem->setData(Qt::AccessibleTextRole, QFileInfo(path).fileName());
    MarkRequestKind(*pathItem);
    ListView1->setItem(row, 1, pathItem);
}

void TForm1::BitBtn3Click()
{
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        ListView1->removeRow(selected.constFirst().row());
    else if (ListView1->rowCount() > 0)
        ListView1->removeRow(ListView1->rowCount() - 1);
    else
        return;
    // Like the list of the system's own controls, a deletion leaves no row selected.
    ListView1->clearSelection();
    RenumberRows();
}

void TForm1::RenumberRows()
{
    for (int row = 0; row < ListView1->rowCount(); ++row)
        ListView1->item(row, 0)->setText(QString::number(row + 1));
}

void TForm1::BitBtn4Click()
{
    if (!ConfirmRequestKinds())
        return;
    // The command shows its own errors and ends with the commands enabled again.
    buildCommand_.Run(Selections());
}

void TForm1::N1Click()
{
    ShowMessage(QString::fromUtf8(kNotImplemented));
}

void TForm1::N2Click()
{
    ShowMessage(QString::fromUtf8(kNotImplemented));
}

} // namespace zpack
