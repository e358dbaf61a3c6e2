// The window's scan field and request list: attach, add, the duplicate test, remove and
// the numbering, drops, and the clearing on a tab change.
#include "Form1Harness.h"

#include "app/TabStrip.h"
#include "app/NativePath.h"
#include "package/RequestList.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using zpack::test::TForm1Harness;

namespace {

// The refusal text comes from the program's own constant, so these tests follow a change of its
// wording. A drop on the list adds a line break and the path after it; the dialogs and a drop on
// the scan show it alone.
const QString kDuplicate = QString::fromUtf8(zpack::kNameInList);

// The number column a list of n rows must show: OneToN(3) gives "1", "2", "3", and OneToN(0) gives
// an empty list, which matches an empty table.
QStringList OneToN(int n)
{
    QStringList numbers;
    for (int i = 1; i <= n; ++i)
        numbers << QString::number(i);
    return numbers;
}

// Sends a drag onto target and, when it is accepted, the drop; true when the drop was taken.
bool DropFiles(QWidget& target, const QList<QUrl>& urls)
{
    // The events hold only a pointer to this object, so it has to outlive both of them and the
    // event processing below.
    QMimeData data;
    data.setUrls(urls);
    const QPoint middle = target.rect().center();
    // The drag enter goes first, as in a real drag: a widget gets a drop only after it has
    // accepted the enter.
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    // sendEvent returns after the handlers have run, so the answer can be read at once. A refused
    // enter ends the drag, and no drop is sent.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    // The window handles a drop once control is back in the event loop.
    QCoreApplication::processEvents();
    // True means only that the window took the drop. The files may still be refused one by one, as
    // the row "scan: a refused name" expects: taken, with a box and no scan.
    return drop.isAccepted();
}

QUrl FileUrl(const QString& path)
{
    // fromLocalFile encodes special characters, so the question mark in "q?.xls" stays part of the
    // path instead of starting a query.
    return QUrl::fromLocalFile(path);
}

void CreateFile(const QString& path)
{
    QFile file(path);
    // A failed check here marks the running test as failed but returns only from this helper; the
    // caller goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("content");
}

} // namespace

// Qt Test runs each slot that has a partner ending in _data once for every row the partner adds.
// Each test function builds its own TForm1Harness, so no list, scan or box record passes from one
// row to the next.
class TRequestListTest : public QObject {
    Q_OBJECT

private slots:
    void addRequestFile_data();
    void addRequestFile();
    void openDialogSettings_data();
    void openDialogSettings();
    void removeRequestFile_data();
    void removeRequestFile();
    void removeKeepsNumbering();
    void attachScan_data();
    void attachScan();
    void refusedNames_data();
    void refusedNames();
    void dropFiles_data();
    void dropFiles();
    void dropManyRefusedFiles();
    void tabChangeClearsWindow();
};

// Each row fills the window with scan and listed, then makes one more add and gives the whole list
// expected after it. None of these paths is created on disk, so the rows depend on the names
// alone; the drop tests are the ones that need real files.
void TRequestListTest::addRequestFile_data()
{
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("added"); // empty: the dialog is cancelled
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    QTest::newRow("first file") << "" << none << "/r/a.xls" << QStringList{"/r/a.xls"} << none;
    QTest::newRow("appended at the bottom")
        << "" << QStringList{"/r/a.xls", "/r/b.xls"} << "/r/c.xls" << QStringList{"/r/a.xls", "/r/b.xls", "/r/c.xls"}
        << none;
    // Only the last part of the path counts: /b/a.xls is refused because /a/a.xls is listed,
    // although the folders differ.
    QTest::newRow("same name in another folder")
        << "" << QStringList{"/a/a.xls"} << "/b/a.xls" << QStringList{"/a/a.xls"} << QStringList{kDuplicate};
    QTest::newRow("same path again")
        << "" << QStringList{"/a/a.xls", "/a/b.xls"} << "/a/b.xls" << QStringList{"/a/a.xls", "/a/b.xls"}
        << QStringList{kDuplicate};
    // Windows compares names without regard to case, Cyrillic included.
    QTest::newRow("case differs") << "" << QStringList{"/a/a.xls"} << "/a/A.xls" << QStringList{"/a/a.xls"}
                                  << QStringList{kDuplicate};
    QTest::newRow("Cyrillic case differs") << "" << QStringList{"/a/Заявка.xls"} << "/b/заявка.XLS"
                                           << QStringList{"/a/Заявка.xls"} << QStringList{kDuplicate};
    // These are two different letters, not two cases of one, so the comparison must fold case
    // without treating them as equal.
    QTest::newRow("e and yo differ") << "" << QStringList{"/a/елка.xls"} << "/a/ёлка.xls"
                                     << QStringList{"/a/елка.xls", "/a/ёлка.xls"} << none;
    // The scan and the request files share one set of names, so a request is checked against the
    // scan even when the list is empty.
    QTest::newRow("name of the scan") << "/s/x.pdf" << none << "/r/x.pdf" << none << QStringList{kDuplicate};
    QTest::newRow("scan's folder, other name")
        << "/s/x.pdf" << none << "/s/x.xls" << QStringList{"/s/x.xls"} << none;
    // FileList.xml is refused though neither the list nor the scan holds it: the name is reserved
    // for the manifest, and the box shows the same text as for a duplicate.
    QTest::newRow("manifest's name") << "" << QStringList{"/r/a.xls"} << "/r/FileList.xml"
                                     << QStringList{"/r/a.xls"} << QStringList{kDuplicate};
    QTest::newRow("manifest's name in other case") << "" << none << "/r/filelist.xml" << none
                                                   << QStringList{kDuplicate};
    QTest::newRow("scan's name in other case") << "/s/X.pdf" << none << "/r/x.PDF" << none
                                               << QStringList{kDuplicate};
    QTest::newRow("cancelled") << "/s/x.pdf" << QStringList{"/r/a.xls"} << "" << QStringList{"/r/a.xls"} << none;
}

void TRequestListTest::addRequestFile()
{
    QFETCH(QString, scan);
    QFETCH(QStringList, listed);
    QFETCH(QString, added);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);

    TForm1Harness harness;
    if (!scan.isEmpty())
        harness.AttachScan(scan);
    // The starting state is checked before the add under test, so a box found at the end can only
    // come from that add.
    harness.AddRequests(listed);
    QCOMPARE(harness.Form.RequestPaths(), listed);
    QCOMPARE(harness.BoxTexts(), QStringList());

    harness.AddRequest(added);
    QCOMPARE(harness.Form.RequestPaths(), expected);
    QCOMPARE(harness.Numbers(), OneToN(int(expected.size())));
    QCOMPARE(harness.BoxTexts(), boxes);
    // A refused or cancelled add must leave the scan alone too, including when its name was the
    // cause of the refusal.
    QCOMPARE(harness.Form.ScanPath(), scan);
    QCOMPARE(harness.UnansweredDialogs, 0);
}

// Both buttons use the same dialog object, so each row names a button and the title and filter it
// must set before showing.
void TRequestListTest::openDialogSettings_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::newRow("attach") << "BitBtn1" << "Файл скана документа" << QString::fromUtf8(zpack::kScanFilter);
    QTest::newRow("add") << "BitBtn2" << "Файл заявки" << QString::fromUtf8(zpack::kRequestFilter);
}

void TRequestListTest::openDialogSettings()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, filter);

    TForm1Harness harness;
    // A name left from an earlier use must not be proposed again.
    harness.Form.JvOpenDialog1->selectFile(QStringLiteral("earlier.xls"));
    // The answer is queued before the click because the click runs the whole command before it
    // returns. The empty answer cancels the dialog, so the settings are tested with nothing added.
    harness.DialogAnswers << QString();
    harness.Form.findChild<QPushButton*>(button)->click();

    QCOMPARE(harness.Dialogs.size(), 1);
    const auto& shown = harness.Dialogs.constFirst();
    QCOMPARE(shown.ObjectName, QStringLiteral("JvOpenDialog1"));
    // One dialog, titled by what it is asked for each time.
    QCOMPARE(shown.Title, title);
    QCOMPARE(shown.AcceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(shown.FileMode, QFileDialog::ExistingFile);
    QCOMPARE(shown.ViewMode, QFileDialog::Detail);
    QCOMPARE(shown.NameFilters, QStringList{filter});
    QCOMPARE(shown.SelectedNameFilter, filter);
    // Empty in spite of the selectFile call above, so the command has to clear the old name before
    // it shows the dialog.
    QCOMPARE(shown.ProposedName, QString());
    QVERIFY(shown.SizeGripEnabled);
    // This option is read from the dialog itself and not from the record of how it was shown.
    QVERIFY(harness.Form.JvOpenDialog1->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(harness.Boxes.size(), 0);
}

// With no row selected the command falls back to the bottom row, so -1 on three files leaves the
// first two, and on an empty list it does nothing and shows no box.
void TRequestListTest::removeRequestFile_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("selected"); // -1: no row selected
    QTest::addColumn<QStringList>("expected");

    const QStringList three{"/r/a.xls", "/r/b.xls", "/r/c.xls"};
    QTest::newRow("first row selected") << three << 0 << QStringList{"/r/b.xls", "/r/c.xls"};
    QTest::newRow("middle row selected") << three << 1 << QStringList{"/r/a.xls", "/r/c.xls"};
    QTest::newRow("last row selected") << three << 2 << QStringList{"/r/a.xls", "/r/b.xls"};
    QTest::newRow("nothing selected: the bottom row") << three << -1 << QStringList{"/r/a.xls", "/r/b.xls"};
    QTest::newRow("only row") << QStringList{"/r/a.xls"} << -1 << QStringList();
    QTest::newRow("empty list") << QStringList() << -1 << QStringList();
}

void TRequestListTest::removeRequestFile()
{
    QFETCH(QStringList, listed);
    QFETCH(int, selected);
    QFETCH(QStringList, expected);

    TForm1Harness harness;
    harness.AddRequests(listed);
    harness.RemoveWithSelection(selected);

    QCOMPARE(harness.Form.RequestPaths(), expected);
    QCOMPARE(harness.Numbers(), OneToN(int(expected.size())));
    QCOMPARE(harness.BoxTexts(), QStringList());
    // The adds opened one dialog for each path, so three listed files must give exactly three
    // dialogs after the removal.
    QCOMPARE(harness.Dialogs.size(), listed.size()); // remove opens no dialog
}

void TRequestListTest::removeKeepsNumbering()
{
    // Adding after removals numbers the new row after the rows that remain.
    TForm1Harness harness;
    harness.AddRequests({"/r/a.xls", "/r/b.xls", "/r/c.xls", "/r/d.xls"});
    // Row 1 is b.xls, which leaves a, c, d. The next removal has no selection and takes the bottom
    // row, d. Adding e then gives a, c, e, numbered 1 to 3.
    harness.RemoveWithSelection(1);
    // The selection must not move to a neighbouring row, or a second press would remove that row
    // instead of the bottom one.
    QCOMPARE(harness.Form.ListView1->selectionModel()->selectedRows().size(), 0);
    harness.RemoveWithSelection(-1);
    harness.AddRequest("/r/e.xls");
    QCOMPARE(harness.Form.RequestPaths(), (QStringList{"/r/a.xls", "/r/c.xls", "/r/e.xls"}));
    QCOMPARE(harness.Numbers(), OneToN(3));
    // A removed name may be added again.
    harness.AddRequest("/other/b.xls");
    QCOMPARE(harness.Numbers(), OneToN(4));
    QCOMPARE(harness.BoxTexts(), QStringList());
}

// On a refusal or a cancel, expected repeats earlier: the scan attached before must stay in place.
void TRequestListTest::attachScan_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("attached"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    QTest::newRow("first scan") << "" << none << "/s/x.pdf" << "/s/x.pdf" << none;
    QTest::newRow("replaces the earlier one") << "/s/old.pdf" << none << "/t/new.tif" << "/t/new.tif" << none;
    // The scan about to be replaced is left out of the duplicate test, otherwise a file of the
    // same name from another folder could never take its place.
    QTest::newRow("same name as the one it replaces") << "/s/x.pdf" << none << "/t/x.pdf" << "/t/x.pdf" << none;
    QTest::newRow("cancelled") << "/s/x.pdf" << none << "" << "/s/x.pdf" << none;
    // The same rule as for adding, seen from the other side: a scan may not take the name of a
    // listed request file.
    QTest::newRow("name of a listed request file")
        << "/s/x.pdf" << QStringList{"/r/a.xls", "/r/b.xls"} << "/s/b.xls" << "/s/x.pdf" << QStringList{kDuplicate};
    QTest::newRow("manifest's name") << "" << none << "/s/FileList.xml" << "" << QStringList{kDuplicate};
    QTest::newRow("request name in other case")
        << "" << QStringList{"/r/a.xls"} << "/s/A.xls" << "" << QStringList{kDuplicate};
    QTest::newRow("manifest's name in capitals") << "/s/x.pdf" << none << "/s/FILELIST.XML" << "/s/x.pdf"
                                                 << QStringList{kDuplicate};
}

void TRequestListTest::attachScan()
{
    QFETCH(QString, earlier);
    QFETCH(QStringList, listed);
    QFETCH(QString, attached);
    QFETCH(QString, expected);
    QFETCH(QStringList, boxes);

    TForm1Harness harness;
    if (!earlier.isEmpty())
        harness.AttachScan(earlier);
    harness.AddRequests(listed);
    harness.AttachScan(attached);

    QCOMPARE(harness.Form.ScanPath(), expected);
    // The field shows the full path the window holds and is read-only, so the shown text and
    // ScanPath cannot drift apart through typing.
    QCOMPARE(harness.Form.Edit1->text(), expected);
    QVERIFY(harness.Form.Edit1->isReadOnly());
    QCOMPARE(harness.Form.RequestPaths(), listed);
    QCOMPARE(harness.BoxTexts(), boxes);
}

// One set of names serves both the scan and the request list, since both must refuse a name with
// the same message.
void TRequestListTest::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    // The two-argument arg fills both places in one pass, so a percent sign in the name could not
    // be taken for a marker. The shown name can differ from the real one: a tab appears as \x09
    // and the byte E9 as \xE9.
    const auto refused = [](const QString& shown, const QString& reason) {
        return QStringLiteral("Недопустимое имя файла \"%1\": %2!").arg(shown, reason);
    };
    // Begins with the closing quote of the character named before it: the callers put the opening
    // quote and the character in front, which gives "?" in quotes followed by the reason.
    const QString notWindows = QStringLiteral("\" недопустим в именах файлов Windows");
    // On a POSIX system the backslash is an ordinary character, so this whole string is one file
    // name and not a path through parent folders.
    QTest::newRow("backslashes") << "..\\..\\evil.xls" << refused("..\\..\\evil.xls", "символ \"\\" + notWindows);
    QTest::newRow("trailing backslash") << "dir\\" << refused("dir\\", "символ \"\\" + notWindows);
    QTest::newRow("question mark") << "q?.xls" << refused("q?.xls", "символ \"?" + notWindows);
    QTest::newRow("not in CP866") << "Résumé.xls"
                                  << refused("Résumé.xls", "символа \"é\" нет в кодовой странице CP866");
    // The device name is recognised without regard to case and with an extension after it.
    QTest::newRow("device") << "con.xls" << refused("con.xls", "\"con\" — имя устройства Windows");
    QTest::newRow("trailing dot") << "a.xls." << refused("a.xls.", "имя оканчивается точкой");
    QTest::newRow("trailing space") << "a.xls " << refused("a.xls ", "имя оканчивается пробелом");
    QTest::newRow("control character") << "a\tb.xls"
                                       << refused("a\\x09b.xls", "управляющий символ \\x09 в имени");
    // 256 characters, one more than the 255 the message allows.
    QTest::newRow("too long") << QString(256, QLatin1Char('n'))
                              << refused(QString(256, QLatin1Char('n')), "имя длиннее 255 символов");
    // A name whose bytes are not UTF-8, as the build command carries one.
    QTest::newRow("not UTF-8") << zpack::FromNativePath("caf\xE9.xls")
                               << refused("caf\\xE9.xls", "имя не в кодировке UTF-8");
}

void TRequestListTest::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);

    TForm1Harness harness;
    harness.AttachScan(QStringLiteral("/s/x.pdf"));
    harness.AddRequest(QStringLiteral("/r/a.xls"));

    // The valid scan and request attached first show that a refusal keeps what was there, and does
    // not clear it.
    harness.AttachScan(QStringLiteral("/s/") + name);
    QCOMPARE(harness.BoxTexts(), QStringList{message});
    QCOMPARE(harness.Form.ScanPath(), QStringLiteral("/s/x.pdf"));

    harness.AddRequest(QStringLiteral("/r/") + name);
    // The harness keeps the boxes of the whole test, so the second refusal adds its text after the
    // first: two equal entries, one for each command.
    QCOMPARE(harness.BoxTexts(), (QStringList{message, message}));
    QCOMPARE(harness.Form.RequestPaths(), QStringList{QStringLiteral("/r/a.xls")});
    QCOMPARE(harness.Numbers(), OneToN(1));
}

void TRequestListTest::dropFiles_data()
{
    QTest::addColumn<QString>("target"); // "scan" or "list"
    QTest::addColumn<QStringList>("dropped"); // names in the test folder; "http:" for a web link
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("expectedScan");
    QTest::addColumn<QStringList>("expectedList");
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    // Every row starts with a.xls already listed, so a drop that changes nothing still expects
    // this one entry.
    const QStringList listed{"a.xls"};
    QTest::newRow("scan: one file") << "scan" << QStringList{"x.pdf"} << false << true << "x.pdf" << listed << none;
    QTest::newRow("scan: two files") << "scan" << QStringList{"x.pdf", "y.pdf"} << false << false << "" << listed
                                     << none;
    QTest::newRow("scan: a folder") << "scan" << QStringList{"folder"} << false << false << "" << listed << none;
    QTest::newRow("scan: a missing file") << "scan" << QStringList{"gone.pdf"} << false << false << "" << listed
                                          << none;
    QTest::newRow("scan: a web link") << "scan" << QStringList{"http:"} << false << false << "" << listed << none;
    QTest::newRow("scan: during a build") << "scan" << QStringList{"x.pdf"} << true << false << "" << listed << none;
    // The drop is taken because it is a single existing file; only then does the name test refuse
    // it. Hence taken is true, yet the scan stays empty and a box appears.
    QTest::newRow("scan: name of a listed request file")
        << "scan" << QStringList{"sub/a.xls"} << false << true << "" << listed << QStringList{kDuplicate};
    // Files are added in the order of the drop and not sorted: c.xls comes before b.xls.
    QTest::newRow("list: two files in order")
        << "list" << QStringList{"c.xls", "b.xls"} << false << true << "" << QStringList{"a.xls", "c.xls", "b.xls"}
        << none;
    // Among several files the good ones are added, and one box names each refused one.
    QTest::newRow("list: a duplicate among them")
        << "list" << QStringList{"sub/a.xls", "b.xls"} << false << true << "" << QStringList{"a.xls", "b.xls"}
        << QStringList{kDuplicate + "\n{dir}/sub/a.xls"};
    // In drop order: q?.xls is refused, b.xls added, CON.xls refused, sub/A.XLS refused as a case
    // variant of the listed a.xls, and c.xls added. The three refusals share one box, one after
    // another in that order.
    QTest::newRow("list: refused names among them")
        << "list" << QStringList{"q?.xls", "b.xls", "CON.xls", "sub/A.XLS", "c.xls"} << false << true << ""
        << QStringList{"a.xls", "b.xls", "c.xls"}
        << QStringList{"Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!\n"
                       "Недопустимое имя файла \"CON.xls\": \"CON\" — имя устройства Windows!\n" +
                       kDuplicate + "\n{dir}/sub/A.XLS"};
    QTest::newRow("list: one file with a refused name")
        << "list" << QStringList{"q?.xls"} << false << true << "" << listed
        << QStringList{"Недопустимое имя файла \"q?.xls\": символ \"?\" недопустим в именах файлов Windows!"};
    // Each file is checked against those added just before it, so the first b.xls goes in and the
    // second one is refused.
    QTest::newRow("list: the same name twice in one drop")
        << "list" << QStringList{"b.xls", "sub/b.xls"} << false << true << "" << QStringList{"a.xls", "b.xls"}
        << QStringList{kDuplicate + "\n{dir}/sub/b.xls"};
    QTest::newRow("scan: a refused name")
        << "scan" << QStringList{"CON.xls"} << false << true << "" << listed
        << QStringList{"Недопустимое имя файла \"CON.xls\": \"CON\" — имя устройства Windows!"};
    // A folder makes the window refuse the whole drop, so b.xls is not added either. This differs
    // from a bad name, which drops out alone.
    QTest::newRow("list: a folder among them")
        << "list" << QStringList{"b.xls", "folder"} << false << false << "" << listed << none;
    QTest::newRow("list: during a build") << "list" << QStringList{"b.xls"} << true << false << "" << listed << none;
}

void TRequestListTest::dropFiles()
{
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(bool, busy);
    QFETCH(bool, taken);
    QFETCH(QString, expectedScan);
    QFETCH(QStringList, expectedList);
    QFETCH(QStringList, boxes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // Real files are needed because the window refuses a drop of a missing one. The set holds
    // sub/a.xls beside sub/A.XLS, which are two files only on a file system that tells case apart.
    for (const char* name : {"a.xls", "b.xls", "c.xls", "x.pdf", "y.pdf", "sub/a.xls", "sub/A.XLS", "sub/b.xls",
                             "q?.xls", "CON.xls"})
        CreateFile(dir.filePath(QString::fromLatin1(name)));
    // The rows are written before the temporary folder exists, so they carry {dir} where its path
    // belongs.
    for (QString& box : boxes)
        box.replace(QStringLiteral("{dir}"), dir.path());
    const auto inDir = [&dir](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << dir.filePath(name);
        return paths;
    };

    TForm1Harness harness;
    harness.AddRequest(dir.filePath(QStringLiteral("a.xls")));
    // Disabling the commands puts the window in the state it has during a build, without running
    // one.
    if (busy)
        harness.Form.DisableCommands();
    QList<QUrl> urls;
    for (const QString& name : dropped)
        urls << (name == QLatin1String("http:") ? QUrl(QStringLiteral("http://example.org/x.pdf"))
                                                : FileUrl(dir.filePath(name)));

    // A table view receives its drops on the viewport, not on the outer widget, so the list's
    // events go there.
    QWidget& widget = target == QLatin1String("scan") ? *harness.Form.Panel2 : *harness.Form.ListView1->viewport();
    QCOMPARE(DropFiles(widget, urls), taken);
    // The empty case is handled apart because filePath of an empty name would give the folder's
    // path and not an empty string.
    QCOMPARE(harness.Form.ScanPath(), expectedScan.isEmpty() ? QString() : dir.filePath(expectedScan));
    QCOMPARE(harness.Form.RequestPaths(), inDir(expectedList));
    QCOMPARE(harness.Numbers(), OneToN(int(expectedList.size())));
    QCOMPARE(harness.BoxTexts(), boxes);
}

void TRequestListTest::dropManyRefusedFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QUrl> urls;
    QStringList shown;
    // The even numbers from 0 to 24 get a trailing dot, 13 names such as "r0.xls."; the 12 odd
    // ones are valid.
    for (int i = 0; i < 25; ++i) {
        // Every other file passes; the others end in a dot.
        const QString name = QStringLiteral("r%1.xls").arg(i) + (i % 2 == 0 ? "." : "");
        CreateFile(dir.filePath(name));
        urls << FileUrl(dir.filePath(name));
        // The box lists at most kMaxRefusalsShown refusals, the earliest in drop order; later ones
        // are only counted.
        if (i % 2 == 0 && shown.size() < zpack::TForm1::kMaxRefusalsShown)
            shown << QStringLiteral("Недопустимое имя файла \"%1\": имя оканчивается точкой!").arg(name);
    }
    // The closing line gives the total of refused files, 13, and not the number left out of the
    // box.
    shown << QStringLiteral("… (всего не добавлено: 13)");

    TForm1Harness harness;
    QVERIFY(DropFiles(*harness.Form.ListView1->viewport(), urls));
    QCOMPARE(harness.Form.ListView1->rowCount(), 12);
    // r0.xls. was refused, so the first row is r1.xls, and the numbering runs from 1 to 12 without
    // gaps for the refused files.
    QCOMPARE(harness.Form.RequestPaths().constFirst(), dir.filePath(QStringLiteral("r1.xls")));
    QCOMPARE(harness.Numbers(), OneToN(12));
    QCOMPARE(harness.BoxTexts(), QStringList{shown.join(QLatin1Char('\n'))});
}

void TRequestListTest::tabChangeClearsWindow()
{
    TForm1Harness harness;
    QCOMPARE(harness.Form.JvTabControl1->count(), 0);
    QCOMPARE(harness.Form.JvTabControl1->currentIndex(), -1);
    // With no tab the index is -1, and the first addTab below moves it to 0. That counts as a tab
    // change and clears the scan and the list.
    QCOMPARE(harness.Form.Selections().TabIndex, -1);

    harness.AttachScan("/s/x.pdf");
    harness.AddRequests({"/r/a.xls", "/r/b.xls"});
    // The first tab becomes the current one: a change of the request kind.
    harness.Form.JvTabControl1->addTab(QStringLiteral("ZTime"));
    QCOMPARE(harness.Form.ScanPath(), QString());
    QCOMPARE(harness.Form.ListView1->rowCount(), 0);
    QCOMPARE(harness.Form.Selections().TabIndex, 0);
    QVERIFY(!harness.Form.BuildCommand().Busy());

    // The same path was listed before the change and is accepted again, so the clearing also frees
    // the names for the duplicate test.
    harness.AddRequest("/r/a.xls");
    harness.Form.JvTabControl1->addTab(QStringLiteral("ZMatr"));
    QCOMPARE(harness.Form.ListView1->rowCount(), 1); // adding a tab alone changes nothing
    // Only moving the current index from 0 to 1 empties the list; the second tab was added without
    // becoming current.
    harness.Form.JvTabControl1->setCurrentIndex(1);
    QCOMPARE(harness.Form.ListView1->rowCount(), 0);
    QCOMPARE(harness.Form.Selections().TabIndex, 1);
    // The clearing happens without a question or a notice to the user.
    QCOMPARE(harness.BoxTexts(), QStringList());
}

QTEST_MAIN(TRequestListTest)
#include "RequestListTest.moc"
