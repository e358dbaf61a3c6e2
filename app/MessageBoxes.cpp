#include "app/MessageBoxes.h"

#include "app/NativePath.h"
#include "package/BuildCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace zpack {

namespace {

std::unique_ptr<QMessageBox> MakeBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    auto box = std::make_unique<QMessageBox>(icon, ApplicationTitle(), text, buttons, parent);
    // Messages are plain text: a path with "<" in it must not turn into markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

QString ApplicationTitle()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text)
{
    return MakeBox(parent, QMessageBox::NoIcon, text);
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& message)
{
    return MakeBox(parent, QMessageBox::Critical, FromNativePath(ErrorBoxText(ToNativePath(message))));
}

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& text,
                                             QMessageBox::StandardButton defaultButton)
{
    auto box = MakeBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
    // Named here: the box must not depend on Qt's translation being there. The underlined
    // letters press the buttons, with Alt or without.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("&Да"));
    box->button(QMessageBox::No)->setText(QStringLiteral("&Нет"));
    box->setDefaultButton(defaultButton);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

} // namespace zpack
