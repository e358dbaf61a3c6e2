// The program entry: one window, run until it is closed. Nothing is read at start and
// nothing is kept at exit.
#include "app/Form1.h"
#include "app/QtTranslations.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Names the installed zpack.desktop, whose icon Wayland compositors show for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("zpack"));

    QTranslator qtTranslator;
    if (zpack::LoadQtTranslations(qtTranslator))
        QCoreApplication::installTranslator(&qtTranslator);

    zpack::TForm1 form1;
    // The dialogs and message boxes carry the program's icon as well.
    QApplication::setWindowIcon(form1.windowIcon());
    form1.show();
    return QApplication::exec();
}
