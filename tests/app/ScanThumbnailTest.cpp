// The scan's thumbnail: each kind of scan read by the real thumbnail program (samples made at
// test time by the programs that make such files), the line under the page, what assistive
// technologies get, the keys and the click that open the scan, and the thumbnail program
// given up (killed) when the scan changes, when the window goes, when it crashes or when it
// writes nonsense.
#include "Form1Harness.h"

#include "app/ScanThumbnail.h"
#include "app/ThumbnailProcess.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using zpack::TScanThumbnail;
using zpack::test::TForm1Harness;
using TShown = TScanThumbnail::TShown;

// Registers the enum with Qt's meta-type system, so that QTest::addColumn and QFETCH can carry it
// through the data tables.
Q_DECLARE_METATYPE(TShown)

namespace {

// Waits until the thumbnail has read its scan.
bool WaitRead(TScanThumbnail& thumbnail)
{
    // The wait runs the event loop, so the reader's results can arrive; false means 30 seconds
    // passed with a reader still there. It must follow AttachScan: with no scan attached there is
    // no reader and it succeeds at once.
    return QTest::qWaitFor([&] { return thumbnail.Reader() == nullptr; }, 30000);
}

// The colour at the middle of an image.
QColor Middle(const QImage& image)
{
    return QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// A channel may differ by up to 39, which leaves room for JPEG loss and scaling: for an expected
// red of 200, anything from 161 to 239 passes.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

bool ProcessExists(qint64 pid)
{
    // Gone, or a zombie no longer running (a dead process's state is "Z" until reaped).
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    // The kernel drops the /proc entry once a process has been reaped, so a file that won't open
    // means the process is gone.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = status.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "1234 (sleep) S 1" it is at index 11, and the state letter
    // two further on, at 13. An empty read gives -1 and counts as gone.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// Writes an executable shell script to stand in for the thumbnail program. The caller's directory
// must outlive its use, since QTemporaryDir deletes the script with itself.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing flushes the text and must come before the script is run: Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// Drives the thumbnail inside a real form, made anew by the harness in each test that needs one,
// so no window state passes between tests. The sample files are the only thing shared:
// initTestCase makes them once and the tests just read them. Most tests attach a scan, wait for
// the reader to finish and then look at the state, line and page; the others swap in a script as
// the reader and check that its process ends or its output is refused.
class TScanThumbnailTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachKindOfScan_data();
    void eachKindOfScan();
    void fileSizeText_data();
    void fileSizeText();
    void keysAndClickOpenTheScan_data();
    void keysAndClickOpenTheScan();
    void tabStopOnlyWithAPage();
    void takesRoomFromTheListOnly();
    void programGivenUpWhenTheScanChanges();
    void programGivenUpWhenTheWindowGoes();
    void programThatFailsLeavesTheThumbnailEmpty_data();
    void programThatFailsLeavesTheThumbnailEmpty();

private:
    QString Sample(const char* name) const { return samples_.filePath(QString::fromLatin1(name)); }

    // Filled by initTestCase and removed when the test object is destroyed.
    QTemporaryDir samples_;
};

void TScanThumbnailTest::initTestCase()
{
    QVERIFY(samples_.isValid());
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(ZPACK_SOURCE_DIR "/tests/app/MakeScanSamples.py"), samples_.path()});
    // False also when Python could not be started. A failure in initTestCase makes QTest skip the
    // test functions, so none runs against missing samples.
    QVERIFY(maker.waitForFinished(120000));
    QVERIFY2(maker.exitCode() == 0, maker.readAllStandardError().constData());
    QFile empty(Sample("empty.pdf"));
    // Opening for writing is enough to create the file with zero bytes.
    QVERIFY(empty.open(QIODevice::WriteOnly));
}

void TScanThumbnailTest::eachKindOfScan_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TShown>("shown");
    QTest::addColumn<QString>("line"); // "%1" stands for the file's size
    QTest::addColumn<QColor>("page");  // the first page's colour
    // A default QColor is invalid; eachKindOfScan takes that to mean that no page is expected and
    // looks for the warning sign instead.
    const QColor none;
    QTest::newRow("six JPEG pages in a PDF") << "six.pdf" << TShown::tsPage << "Страниц: 6 · PDF · %1"
                                             << QColor(200, 30, 30);
    QTest::newRow("three-page TIFF") << "pages.tif" << TShown::tsPage << "Страниц: 3 · TIFF · %1"
                                     << QColor(30, 160, 30);
    QTest::newRow("PNG") << "scan.png" << TShown::tsPage << "Страниц: 1 · PNG · %1" << QColor(30, 30, 200);
    QTest::newRow("JPEG") << "scan.jpg" << TShown::tsPage << "Страниц: 1 · JPEG · %1" << QColor(220, 200, 20);
    QTest::newRow("encrypted PDF") << "encrypted.pdf" << TShown::tsEncrypted << "Файл PDF защищён паролем" << none;
    QTest::newRow("truncated PDF") << "truncated.pdf" << TShown::tsUnreadable
                                   << "Файл не читается как PDF или изображение" << none;
    QTest::newRow("random bytes") << "random.pdf" << TShown::tsUnreadable
                                  << "Файл не читается как PDF или изображение" << none;
    QTest::newRow("empty file") << "empty.pdf" << TShown::tsUnreadable << "Файл не читается как PDF или изображение"
                                << none;
}

void TScanThumbnailTest::eachKindOfScan()
{
    QFETCH(QString, name);
    QFETCH(TShown, shown);
    QFETCH(QString, line);
    QFETCH(QColor, page);

    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString path = samples_.filePath(name);
    harness.AttachScan(path);
    TScanThumbnail& thumbnail = *form.Image1;
    QCOMPARE(thumbnail.ScanPath(), path);
    QVERIFY(WaitRead(thumbnail));

    QCOMPARE(thumbnail.Shown(), shown);
    // Only the lines for readable scans have the placeholder. The size text comes from
    // FileSizeText itself, whose own results are checked by fileSizeText.
    if (line.contains(QLatin1String("%1")))
        line = line.arg(zpack::FileSizeText(QFileInfo(path).size()));
    QCOMPARE(thumbnail.Line(), line);
    // What a screen reader reads: the name, and the line as the description.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&thumbnail);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Первая страница скана"));
    QCOMPARE(accessible->text(QAccessible::Description), line);
    QCOMPARE(thumbnail.toolTip(), line);

    // The page shown is the first one, as the window draws it.
    const QImage drawn = thumbnail.grab().toImage();
    if (page.isValid()) {
        // Checked before Middle, which needs an image with pixels in it.
        QVERIFY(!thumbnail.Page().isNull());
        QVERIFY(thumbnail.Page().width() <= 2048 && thumbnail.Page().height() <= 2048);
        QVERIFY2(Near(Middle(thumbnail.Page()), page), qPrintable(Middle(thumbnail.Page()).name()));
        // Sampled a third of the way down, not halfway, because the text line takes up the bottom
        // of the thumbnail and the page sits above it.
        QVERIFY2(Near(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 3)), page),
                 qPrintable(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 3)).name()));
    } else {
        QVERIFY(thumbnail.Page().isNull());
        // The warning sign: yellow or orange in the middle of the page's place.
        int warm = 0;
        // Only the middle half of the height is searched: in a picture 200 high, rows 50 to 149.
        for (int y = drawn.height() / 4; y < drawn.height() * 3 / 4; ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c(drawn.pixel(x, y));
                // Adds 1 for a warm pixel. Yellow (255, 255, 0) and orange (255, 165, 0) pass;
                // white and greys fail, as their blue is as high as their red.
                warm += c.red() > 180 && c.green() > 100 && c.blue() < 100;
            }
        }
        // More than 20 pixels are asked for, so a few stray tinted ones do not count as a sign. A
        // failure prints the number found.
        QVERIFY2(warm > 20, qPrintable(QString::number(warm)));
    }
}

void TScanThumbnailTest::fileSizeText_data()
{
    // Units step by 1024. Plain bytes have no decimals; larger units have one, after a comma.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "0 Б";
    QTest::newRow("bytes") << qint64(1023) << "1023 Б";
    QTest::newRow("one KiB") << qint64(1024) << "1,0 КБ";
    QTest::newRow("KiB and a half") << qint64(1536) << "1,5 КБ";
    QTest::newRow("19 MiB") << qint64(19) * 1024 * 1024 << "19,0 МБ";
    // 1000 KiB is about 0.977 MiB, so the value is 19.977 and must round up to 20,0 rather than be
    // cut to 19,9.
    QTest::newRow("rounded") << qint64(19) * 1024 * 1024 + 1000 * 1024 << "20,0 МБ";
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int.
    QTest::newRow("2 GiB") << (qint64(2) << 30) << "2,0 ГБ";
    QTest::newRow("5 TiB") << (qint64(5) << 40) << "5,0 ТБ";
}

void TScanThumbnailTest::fileSizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(zpack::FileSizeText(bytes), text);
}

void TScanThumbnailTest::keysAndClickOpenTheScan_data()
{
    QTest::addColumn<int>("key"); // 0: a click
    // How many times the scan should be opened, 0 or 1; it also sets the length of the expected
    // list.
    QTest::addColumn<int>("opened");
    QTest::newRow("Return") << int(Qt::Key_Return) << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << 1;
    QTest::newRow("click") << 0 << 1;
    QTest::newRow("a letter") << int(Qt::Key_A) << 0;
}

void TScanThumbnailTest::keysAndClickOpenTheScan()
{
    QFETCH(int, key);
    QFETCH(int, opened);
    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    form.activateWindow();
    // Keyboard focus takes effect only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    harness.AttachScan(Sample("scan.png"));
    QVERIFY(WaitRead(*form.Image1));
    if (key == 0) {
        QTest::mouseClick(form.Image1, Qt::LeftButton);
    } else {
        form.Image1->setFocus(Qt::TabFocusReason);
        // Qt::Key_Enter is the Enter of the numeric keypad, and a real press of it carries the
        // keypad modifier.
        QTest::keyClick(form.Image1, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
    // Takes the first "opened" entries of a one-path list: the path itself for 1, an empty list
    // for 0. This catches a second opening as well as a wrong path.
    QCOMPARE(harness.Opened, QStringList(QStringList() << Sample("scan.png")).mid(0, opened));
}

void TScanThumbnailTest::tabStopOnlyWithAPage()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Puts the focus in the scan field, presses Tab once and returns the name of the control the
    // focus lands on.
    const auto tabsFromScanField = [&] {
        form.Edit1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget()->objectName();
    };
    // Without a scan, and with one that shows no page, Tab goes on to the list as it always did.
    QCOMPARE(tabsFromScanField(), QStringLiteral("ListView1"));
    harness.AttachScan(Sample("random.pdf"));
    QVERIFY(WaitRead(*form.Image1));
    QCOMPARE(tabsFromScanField(), QStringLiteral("ListView1"));
    // With a page to see, the thumbnail comes between them; not while the commands are off.
    harness.AttachScan(Sample("six.pdf"));
    QVERIFY(WaitRead(*form.Image1));
    QCOMPARE(tabsFromScanField(), QStringLiteral("Image1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ListView1"));
    form.DisableCommands();
    // With the commands off, the next stop is the busy bar, not the thumbnail or the list.
    QCOMPARE(tabsFromScanField(), QStringLiteral("JvWaitingGradient1"));
    form.EnableCommands();
    // The thumbnail is a tab stop again without the scan being attached anew.
    QCOMPARE(tabsFromScanField(), QStringLiteral("Image1"));
}

// The window keeps its size; the thumbnail narrows the request list and moves nothing else,
// and the list keeps room for its names.
void TScanThumbnailTest::takesRoomFromTheListOnly()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Design sizes are given for 96 dpi: the width of 156 stays 156 there and becomes 195 at 120
    // dpi.
    const double scale = form.logicalDpiY() / 96.0;
    // Collects the rectangles of the controls that must not move, in window coordinates, so that
    // lists taken before and after can be compared whole.
    const auto places = [&form] {
        QList<QRect> rects;
        rects.append(QRect(form.centralWidget()->pos(), form.centralWidget()->size()));
        for (const char* name : {"Label1", "Edit1", "BitBtn1", "BitBtn2", "BitBtn3", "JvPanel1", "BitBtn4",
                                 "JvWaitingGradient1"}) {
            const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
            rects.append(QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size()));
        }
        return rects;
    };
    const QList<QRect> before = places();
    const QRect listBefore(form.ListView1->mapTo(&form, QPoint(0, 0)), form.ListView1->size());
    QVERIFY(form.Image1->isHidden());

    harness.AttachScan(Sample("six.pdf"));
    QVERIFY(WaitRead(*form.Image1));
    QTRY_VERIFY(form.Image1->isVisible());
    // Qt posts layout changes as events. Delivering them now makes the geometry below the final
    // one, not the one from before the thumbnail appeared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(places(), before);
    const QRect list(form.ListView1->mapTo(&form, QPoint(0, 0)), form.ListView1->size());
    const QRect thumbnail(form.Image1->mapTo(&form, QPoint(0, 0)), form.Image1->size());
    QCOMPARE(list.topLeft(), listBefore.topLeft());
    QCOMPARE(list.height(), listBefore.height());
    QCOMPARE(thumbnail.width(), qRound(156 * scale));
    QCOMPARE(list.width(), listBefore.width() - thumbnail.width());
    // QRect::right() is left + width - 1, so the neighbour starts one pixel further: a list at 10
    // and 100 wide has right() 109, and the thumbnail begins at 110.
    QCOMPARE(thumbnail.left(), list.right() + 1);
    QCOMPARE(thumbnail.top(), list.top());
    QVERIFY(form.ListView1->columnWidth(1) >= qRound(100 * scale));
    // The page and its line within the thumbnail, as the window is designed.
    QVERIFY(form.Image1->height() >= form.Image1->sizeHint().height());

    // Without a scan the list has its room back.
    form.FormCreate();
    QTRY_VERIFY(form.Image1->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The full rectangle is compared, so the list must get back its exact place as well as its
    // width.
    QCOMPARE(QRect(form.ListView1->mapTo(&form, QPoint(0, 0)), form.ListView1->size()), listBefore);
}

void TScanThumbnailTest::programGivenUpWhenTheScanChanges()
{
    QTemporaryDir dir;
    // With exec, sleep takes over the shell's process, so the id checked below is that of the
    // long-running program and no child is left behind when it is killed.
    const QString slow = WriteScript(dir, QStringLiteral("slow"), "exec sleep 600");
    TForm1Harness harness;
    auto& form = harness.Form;
    form.Image1->SetProgram(slow);
    harness.AttachScan(Sample("six.pdf"));
    QVERIFY(form.Image1->Reader() != nullptr);
    // The id is positive only once the process has started, which may be after AttachScan returns.
    QTRY_VERIFY(form.Image1->Reader()->ProcessId() > 0);
    const qint64 first = form.Image1->Reader()->ProcessId();
    QVERIFY(ProcessExists(first));

    // Another scan: the first reader is gone at once, and the window never waited on it.
    form.Image1->SetProgram(zpack::test::kThumbnailProgram);
    harness.AttachScan(Sample("scan.png"));
    // There is no wait before this check: the old process must already have ended when AttachScan
    // returns.
    QVERIFY(!ProcessExists(first));
    QVERIFY(WaitRead(*form.Image1));
    QCOMPARE(form.Image1->Shown(), TShown::tsPage);
    // No scan: nothing is read and nothing is said.
    form.FormCreate();
    // tsNone is the state without a scan; a scan whose reader failed gives tsNothing instead.
    QCOMPARE(form.Image1->Shown(), TShown::tsNone);
    QCOMPARE(form.Image1->Line(), QString());
    QVERIFY(form.Image1->Reader() == nullptr);
}

void TScanThumbnailTest::programGivenUpWhenTheWindowGoes()
{
    QTemporaryDir dir;
    const QString slow = WriteScript(dir, QStringLiteral("slow"), "exec sleep 600");
    // Declared outside the block so that it outlives the harness, whose destruction at the closing
    // brace takes the window with it.
    qint64 pid = 0;
    {
        TForm1Harness harness;
        harness.Form.Image1->SetProgram(slow);
        harness.AttachScan(Sample("six.pdf"));
        QTRY_VERIFY(harness.Form.Image1->Reader()->ProcessId() > 0);
        pid = harness.Form.Image1->Reader()->ProcessId();
        QVERIFY(ProcessExists(pid));
    }
    QVERIFY(!ProcessExists(pid));
}

void TScanThumbnailTest::programThatFailsLeavesTheThumbnailEmpty_data()
{
    QTest::addColumn<QByteArray>("script");
    // The shell sends the signal to itself, so the process ends by a signal and not with an exit
    // code.
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$");
    QTest::newRow("fails") << QByteArray("exit 3");
    QTest::newRow("writes nonsense") << QByteArray("echo 'zpack-thumbnail 1'; echo 'state page'; echo garbage");
    // The header is well formed and the four bytes announced are there, so only decoding them as a
    // PNG can fail.
    QTest::newRow("a page that is no PNG")
        << QByteArray("printf 'zpack-thumbnail 1\\nstate page\\nkind PDF\\npages 1\\nimage 4\\nABCD'");
    // This program never ends by itself, so the reader has to give it up for ScanRead to arrive in
    // time.
    QTest::newRow("floods its output") << QByteArray("exec cat /dev/zero");
    // An empty script stands for a program path where no file exists, so the start itself fails.
    QTest::newRow("does not exist") << QByteArray();
}

void TScanThumbnailTest::programThatFailsLeavesTheThumbnailEmpty()
{
    QFETCH(QByteArray, script);
    QTemporaryDir dir;
    const QString program = script.isEmpty() ? dir.filePath(QStringLiteral("none"))
                                             : WriteScript(dir, QStringLiteral("program"), script);
    TForm1Harness harness;
    auto& form = harness.Form;
    form.Image1->SetProgram(program);
    QSignalSpy read(form.Image1, &TScanThumbnail::ScanRead);
    harness.AttachScan(Sample("six.pdf"));
    // wait() counts only signals emitted while it runs, so ScanRead has to come from the event
    // loop after AttachScan has returned, even when the program cannot start.
    QVERIFY(read.wait(30000));
    // A failing program differs from an unreadable scan: the state is tsNothing, not tsUnreadable,
    // because the fault says nothing about the file.
    QCOMPARE(form.Image1->Shown(), TShown::tsNothing);
    QVERIFY(form.Image1->Page().isNull());
    // The size only: nothing is claimed about the file.
    QCOMPARE(form.Image1->Line(), zpack::FileSizeText(QFileInfo(Sample("six.pdf")).size()));
    // The scan stays attached although its thumbnail failed.
    QCOMPARE(form.ScanPath(), Sample("six.pdf"));
}

QTEST_MAIN(TScanThumbnailTest)
#include "ScanThumbnailTest.moc"
