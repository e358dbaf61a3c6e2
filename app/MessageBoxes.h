// The two kinds of message box the window shows: the plain notice and the error box.
#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

namespace zpack {

// The title of every message and error box: the file name of the running executable
// (the program sets no title of its own).
QString ApplicationTitle();

// A plain notice: no icon, one OK button, the application title. Not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text);

// The error box: the error icon, one OK button, the application title and the message with
// a full stop appended when its last character sorts after "." (ErrorBoxText of the build
// command).
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& message);

// A question: the question icon, the buttons "Да" (Yes, also the key Д) and "Нет" (No, also
// Escape and the key Н), the application title; Return presses defaultButton (Yes or No).
// Not yet shown.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& text,
                                             QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

} // namespace zpack
