// A real TForm1 whose file dialogs, message boxes and file browser are answered by the test.
#pragma once

#include "app/Form1.h"

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace zpack::test {

// The thumbnail program just built, which every harness's window uses.
inline const QString kThumbnailProgram = QStringLiteral(ZPACK_THUMBNAIL);

// What a file dialog looked like when the window showed it.
struct TShownDialog {
    QString ObjectName;
    QString Title;
    QFileDialog::AcceptMode AcceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode FileMode = QFileDialog::AnyFile;
    QFileDialog::ViewMode ViewMode = QFileDialog::List;
    QStringList NameFilters;
    QString SelectedNameFilter;
    QString DefaultSuffix;
    QString ProposedName; // the text of the dialog's file name field
    bool ConfirmOverwrite = true;
    bool SizeGripEnabled = false;
};

// What a message or error box looked like.
struct TShownBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QStringList ButtonTexts; // in the box's order
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

// Writes a compound file holding a "Workbook" stream with payload (support/WorkbookFile.h):
// what the window takes for an Excel 97-2003 workbook, so that a build asks nothing about it.
// Returns false when it could not be written.
bool WriteWorkbook(const QString& path, const QByteArray& payload);

class TForm1Harness {
public:
    TForm1Harness();

    TForm1 Form;
    // The answers for the next file dialogs, first one first; an empty answer cancels. A
    // dialog with no answer left is cancelled and counted in UnansweredDialogs.
    QStringList DialogAnswers;
    QList<TShownDialog> Dialogs;
    int UnansweredDialogs = 0;
    QList<TShownBox> Boxes;
    // The buttons to press in the next boxes that have them, first one first; a box with
    // no answer left is closed with no button (a question so answered counts as No).
    QList<QMessageBox::StandardButton> BoxAnswers;
    QStringList Revealed;
    // The scans the window was asked to open in the desktop's viewer.
    QStringList Opened;
    // Runs while a message box is shown, after it has been recorded.
    std::function<void(const TShownBox&)> WhileBoxShown;

    // Through the buttons, answering the open dialog with path.
    void AttachScan(const QString& path);
    void AddRequest(const QString& path);
    void AddRequests(const QStringList& paths);
    // Selects the row (-1: none) and presses the remove button.
    void RemoveWithSelection(int row);

    // The request list's "№" column and paths, from the top row down.
    QStringList Numbers() const;
    // The texts of the boxes shown so far.
    QStringList BoxTexts() const;
};

} // namespace zpack::test
