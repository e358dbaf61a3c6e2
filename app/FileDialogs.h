// Qt's own file dialog as the window uses it: a path typed into the name field and Return
// close it with nothing of it left on screen, and it opens wide enough for its columns.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace zpack {

// Points Qt's user settings, where its file dialog keeps its history and layout, at a
// private folder that lives as long as the program. Call before the first dialog is made.
void KeepNoDialogState();

// Fits dialog for the window's use, once, after its options are set:
// - Return or Enter in the file name field, or in the name-completion list under it, hides
//   that list and then runs the dialog's own accept(), as its Open or Save button does (a
//   file is taken, a folder is entered, a missing file is reported by the dialog). Qt's
//   completer otherwise keeps its list open after the dialog has closed.
// - The completion list never outlives the dialog and never opens while it is hidden.
// - A typed name is what the dialog takes: the file list no longer selects what is being
//   typed, and typing clears a selection made in the list before.
// - Each time it is shown, the dialog grows (within the screen's available area) until the
//   side bar and the date column of the detail view are not cut.
void PrepareFileDialog(QFileDialog& dialog);

// Shows the dialog modally and returns the chosen path, or an empty one when cancelled.
// The keyboard then goes back to the dialog's owner (ReturnFocusToOwner).
QString ExecuteFileDialog(QFileDialog& dialog);

// Activates the window that owns a dialog that has just closed.
void ReturnFocusToOwner(const QWidget& dialog);

// The width that the detail view's date column needs for a date in the dialog's locale.
int FileDialogDateColumnWidth(const QFileDialog& dialog);

} // namespace zpack
