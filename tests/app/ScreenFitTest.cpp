// The window and its file dialogs on the screen they open on: within its available area,
// with nothing cut. Run by CTest once per screen size and scale factor (Qt's offscreen
// platform reads the screen from a configuration file); the size rule itself is a table.
#include "Form1Harness.h"

#include "app/FileDialogs.h"
#include "app/ScreenFit.h"
#include "app/WaitingGradient.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

using zpack::test::TForm1Harness;

namespace {

QRect RectIn(const QWidget& widget, const QWidget& window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

QString Describe(const QRect& rect)
{
    return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

} // namespace

class TScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boundedWindowSize_data();
    void boundedWindowSize();
    void windowFitsTheScreen();
    void fileDialogFitsTheScreen_data();
    void fileDialogFitsTheScreen();

private:
    QRect available_;
};

void TScreenFitTest::initTestCase()
{
    available_ = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %s at scale %s", qPrintable(Describe(available_)), qgetenv("QT_SCALE_FACTOR").constData());
}

void TScreenFitTest::boundedWindowSize_data()
{
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("expected");

    const QMargins frame(4, 34, 4, 4);
    QTest::newRow("fits") << QSize(733, 448) << QSize(400, 300) << QSize(1280, 1024) << frame << QSize(733, 448);
    QTest::newRow("just fits") << QSize(733, 448) << QSize(400, 300) << QSize(741, 486) << frame << QSize(733, 448);
    QTest::newRow("too wide by one") << QSize(733, 448) << QSize(400, 300) << QSize(740, 486) << frame
                                     << QSize(732, 448);
    // 1280 x 1024 at scale factor 2.
    QTest::newRow("too wide") << QSize(733, 448) << QSize(400, 300) << QSize(640, 512) << frame << QSize(632, 448);
    QTest::newRow("too high") << QSize(733, 448) << QSize(400, 300) << QSize(1366, 400) << frame
                              << QSize(733, 362);
    QTest::newRow("both") << QSize(733, 448) << QSize(400, 300) << QSize(600, 400) << frame << QSize(592, 362);
    // A screen smaller than the layout's minimum: the minimum, as Qt would enforce anyway.
    QTest::newRow("below the minimum") << QSize(733, 448) << QSize(400, 300) << QSize(320, 240) << frame
                                       << QSize(400, 300);
}

void TScreenFitTest::boundedWindowSize()
{
    QFETCH(QSize, designed);
    QFETCH(QSize, minimum);
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, expected);
    QCOMPARE(zpack::BoundedWindowSize(designed, minimum, available, frame), expected);
}

void TScreenFitTest::windowFitsTheScreen()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const double scale = form.logicalDpiY() / 96.0;
    const QSize designed(qRound(733 * scale), qRound(426 * scale));

    // At the top left of the available area, and within it, frame included.
    QCOMPARE(form.frameGeometry().topLeft(), available_.topLeft());
    QVERIFY2(available_.contains(form.frameGeometry()), qPrintable(Describe(form.frameGeometry())));
    // The designed client area wherever it fits, with room for a window manager's frame.
    const bool roomForDesign = available_.width() >= designed.width() + 8 &&
                               available_.height() >= designed.height() + form.menuBar()->height() + 38;
    if (roomForDesign)
        QCOMPARE(form.centralWidget()->size(), designed);
    else
        QVERIFY(form.centralWidget()->width() < designed.width() || form.centralWidget()->height() < designed.height());

    // Every control is inside the window, whole, and has room.
    const QRect client = form.rect();
    for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "Label1", "Edit1", "JvPanel1", "ListView1",
                             "Label2", "JvWaitingGradient1"}) {
        const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(widget != nullptr, name);
        const QRect rect = RectIn(*widget, form);
        QVERIFY2(client.contains(rect), qPrintable(QStringLiteral("%1 at %2").arg(name, Describe(rect))));
        QVERIFY2(!rect.isEmpty(), name);
    }
    // The fixed parts keep their size; the rest shrinks around them.
    QVERIFY(form.BitBtn4->width() >= form.BitBtn4->sizeHint().width());
    QVERIFY(form.Label1->width() >= form.Label1->sizeHint().width());
    QCOMPARE(form.JvPanel1->width(), qRound(156 * scale));
    for (const QPushButton* button : {form.BitBtn1, form.BitBtn2, form.BitBtn3})
        QCOMPARE(button->size(), QSize(qRound(29 * scale), qRound(29 * scale)));
    QVERIFY(form.Edit1->width() >= qRound(100 * scale));
    QVERIFY(form.ListView1->columnWidth(1) >= qRound(100 * scale));
    QVERIFY(form.JvWaitingGradient1->width() >= form.JvWaitingGradient1->BandWidth());
}

void TScreenFitTest::fileDialogFitsTheScreen_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open dialog") << false;
    QTest::newRow("save dialog") << true;
}

void TScreenFitTest::fileDialogFitsTheScreen()
{
    QFETCH(bool, save);
    zpack::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QFileDialog& dialog = save ? *form.JvSaveDialog1 : *form.JvOpenDialog1;
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QVERIFY2(available_.contains(dialog.frameGeometry()), qPrintable(Describe(dialog.frameGeometry())));
    // The side bar shows its entries whole.
    const auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    QVERIFY(sidebar != nullptr);
    QVERIFY(sidebar->viewport()->width() >= sidebar->sizeHintForColumn(0));
    // The date column is wide enough for a date and time, and all four columns fit.
    const auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree != nullptr);
    const QHeaderView& header = *tree->header();
    QVERIFY(header.sectionSize(3) >= zpack::FileDialogDateColumnWidth(dialog));
    int columns = 0;
    for (int section = 0; section < header.count(); ++section)
        columns += header.sectionSize(section);
    QVERIFY2(columns <= tree->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(tree->viewport()->width())));
    QVERIFY(header.sectionSize(0) >= qRound(100 * dialog.logicalDpiX() / 96.0));
    dialog.reject();
}

QTEST_MAIN(TScreenFitTest)
#include "ScreenFitTest.moc"
