// The window from the keyboard: Return, Enter and Space on buttons, where the focus starts
// and goes, how the list shows it and where its current cell stands, Delete in the list, the
// focus during a build, the underlined letters, F10 and the question's keys.
#include "Form1Harness.h"

#include "app/MessageBoxes.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using zpack::TTabStrip;
using zpack::test::TForm1Harness;

namespace {

QString FocusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? QStringLiteral("<none>") : focus->objectName();
}

// Shows the window and waits until it has the keyboard.
bool ShowActive(QWidget& window)
{
    // A window gets key focus only while it is active, so the tests wait here before they send
    // keys or read the focus. The result is false when the wait times out.
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Presses a key; a Cyrillic letter, which QTest has no name for, goes with its text as the
// keyboard would send it.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    // The range is the Cyrillic block of Unicode, 0x0400 to 0x04FF. For example 0x0414 goes out as
    // that key code with the text "д", while Qt::Key_Return lies far above the range and takes the
    // plain keyClick path.
    if (key >= 0x0400 && key < 0x0500)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(key), QString(QChar(key)).toLower(), modifiers);
    else
        QTest::keyClick(widget, Qt::Key(key), modifiers);
}

// QVERIFY2 returns from this helper only: a failed open marks the test as failed, but the caller
// runs on.
void CreateFile(const QString& path, const QByteArray& content = "content")
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

} // namespace

// The tests share only the workbook files made in initTestCase. Windows are built anew inside each
// test function, so rows, focus and recorded dialogs do not carry over from one data row to the
// next.
class TKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keysPressButtons_data();
    void keysPressButtons();
    void focusStartsOnAttach();
    void tabOrder_data();
    void tabOrder();
    void tabStripWithoutTabsTakesNoFocus();
    void listShowsItsFocus();
    void listCurrentCellIsTheFile_data();
    void listCurrentCellIsTheFile();
    void deleteInList_data();
    void deleteInList();
    void focusDuringBuild();
    void underlinedLetters_data();
    void underlinedLetters();
    void f10OpensTheMenu();
    void questionKeys_data();
    void questionKeys();

private:
    QTemporaryDir dir_;
    // Kept in the order a, b, c. Tests add them in that order and use the index as the row number,
    // so a new file belongs at the end.
    QStringList requests_;
};

void TKeyboardTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Workbooks to the window: described by their paths, and built without a question.
    for (const char* name : {"a.xls", "b.xls", "c.xls"}) {
        requests_ << dir_.filePath(QString::fromLatin1(name));
        QVERIFY(zpack::test::WriteWorkbook(requests_.constLast(), "content"));
    }
}

// Crosses five keys with four buttons, which gives 20 rows. Tab and a letter expect 0 clicks, so
// the test also catches a button that reacts to too many keys.
void TKeyboardTest::keysPressButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    const struct {
        const char* Name;
        int Key;
        int Modifiers;
        int Clicks;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 0},
        {"a letter", Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const char* button : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"}) {
        for (const auto& key : keys)
            QTest::addRow("%s on %s", key.Name, button) << button << key.Key << key.Modifiers << key.Clicks;
    }
}

void TKeyboardTest::keysPressButtons()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);

    TForm1Harness harness;
    QVERIFY(ShowActive(harness.Form));
    auto* target = harness.Form.findChild<QPushButton*>(button);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusName(), button);
    // The spy is set up before the key is sent, since it counts only the signals emitted after its
    // creation.
    QSignalSpy clicked(target, &QPushButton::clicked);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // An exact count: a key handled both by the button and by the window would show up as 2.
    QCOMPARE(clicked.count(), clicks);
    // And the command ran: the open dialog (cancelled), the remove of nothing, or the
    // build that finds no scan.
    if (clicks > 0 && button == QLatin1String("BitBtn4"))
        QCOMPARE(harness.BoxTexts(), QStringList{"Нет файла скана документа!"});
    else if (clicks > 0 && button != QLatin1String("BitBtn3"))
        QCOMPARE(harness.Dialogs.size(), 1);
}

void TKeyboardTest::focusStartsOnAttach()
{
    TForm1Harness harness;
    QVERIFY(ShowActive(harness.Form));
    QCOMPARE(FocusName(), QStringLiteral("BitBtn1"));
}

// Both lists start after BitBtn1, where the test puts the focus, and end with it, so a passing row
// proves that the six stops form a closed ring. A new control that takes Tab must be added to both
// lists.
void TKeyboardTest::tabOrder_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("expected");
    const QStringList forward{"Edit1", "ListView1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn1"};
    const QStringList backward{"BitBtn4", "BitBtn3", "BitBtn2", "ListView1", "Edit1", "BitBtn1"};
    QTest::newRow("Tab, empty list") << false << 0 << forward;
    QTest::newRow("Tab, three rows") << false << 3 << forward;
    QTest::newRow("Shift+Tab, three rows") << true << 3 << backward;
}

void TKeyboardTest::tabOrder()
{
    QFETCH(bool, backwards);
    QFETCH(int, rows);
    QFETCH(QStringList, expected);

    TForm1Harness harness;
    // With 0 rows mid() gives an empty list and nothing is added.
    harness.AddRequests(requests_.mid(0, rows));
    QVERIFY(ShowActive(harness.Form));
    harness.Form.BitBtn1->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // Shift+Tab arrives in Qt as Key_Backtab with the Shift modifier, not as Key_Tab. The
        // focus widget is asked for again on each pass because the key before has moved it.
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        visited << FocusName();
    }
    QCOMPARE(visited, expected);
}

void TKeyboardTest::tabStripWithoutTabsTakesNoFocus()
{
    TForm1Harness harness;
    QCOMPARE(harness.Form.JvTabControl1->focusPolicy(), Qt::NoFocus);

    // A separate strip, never shown, is enough here: the policy must change as tabs come and go,
    // from none to one and back to none.
    TTabStrip strip;
    QCOMPARE(strip.focusPolicy(), Qt::NoFocus);
    strip.addTab(QStringLiteral("ZTime"));
    QCOMPARE(strip.focusPolicy(), Qt::TabFocus);
    strip.removeTab(0);
    QCOMPARE(strip.focusPolicy(), Qt::NoFocus);
}

// Checks the focus mark by its colour on screen, then follows the current cell and the selection
// as keys move them.
void TKeyboardTest::listShowsItsFocus()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    harness.AddRequests(requests_);
    QVERIFY(ShowActive(form));
    QTableWidget& list = *form.ListView1;
    const QColor highlight = list.palette().color(QPalette::Highlight);
    // A pixel of the viewport's edge, below the rows.
    const QPoint edge(list.viewport()->width() - 1, list.viewport()->height() - 2);
    // Each call renders the viewport afresh, so the same pixel can be compared before, during and
    // after the focus.
    const auto edgeColour = [&] { return QColor(list.viewport()->grab().toImage().pixel(edge)); };

    // Without this check the later match with the highlight could hold for a list that has that
    // colour all the time.
    QVERIFY(edgeColour() != highlight);
    // Two steps, as in the Tab order: from BitBtn1 to Edit1, then to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("ListView1"));
    QCOMPARE(edgeColour(), highlight);
    // The focus stands on the first row, in the file's cell; no row is selected for it.
    QCOMPARE(list.currentIndex().row(), 0);
    QCOMPARE(list.currentIndex().column(), 1);
    QVERIFY(list.selectionModel()->selectedRows().isEmpty());
    // The current cell was already on row 0, so Down selects row 1, not row 0.
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list.selectionModel()->selectedRows().constFirst().row(), 1);

    // Tab must leave the list, not walk through its cells, or a keyboard user could not get past a
    // long list.
    QTest::keyClick(&list, Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("BitBtn2"));
    QVERIFY(edgeColour() != highlight);
}

void TKeyboardTest::deleteInList_data()
{
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("building");
    QTest::addColumn<QStringList>("remaining"); // names of the files left, top down

    QTest::newRow("first row selected") << 0 << 3 << false << QStringList{"b.xls", "c.xls"};
    QTest::newRow("middle row selected") << 1 << 3 << false << QStringList{"a.xls", "c.xls"};
    QTest::newRow("last row selected") << 2 << 3 << false << QStringList{"a.xls", "b.xls"};
    QTest::newRow("none selected: the bottom row") << -1 << 3 << false << QStringList{"a.xls", "b.xls"};
    QTest::newRow("empty list") << -1 << 0 << false << QStringList{};
    QTest::newRow("during a build: nothing") << 0 << 3 << true << QStringList{"a.xls", "b.xls", "c.xls"};
}

void TKeyboardTest::deleteInList()
{
    QFETCH(int, selected);
    QFETCH(int, rows);
    QFETCH(bool, building);
    QFETCH(QStringList, remaining);

    TForm1Harness harness;
    auto& form = harness.Form;
    harness.AddRequests(requests_.mid(0, rows));
    QVERIFY(ShowActive(form));
    form.ListView1->setFocus(Qt::TabFocusReason);
    // Starts from no selection, so that the -1 rows really have none, whatever adding the files or
    // giving the focus did.
    form.ListView1->clearSelection();
    if (selected >= 0)
        form.ListView1->selectRow(selected);
    // No build is started in this test; the row only puts the window's commands into their
    // disabled state.
    if (building)
        form.DisableCommands();

    // Sent to the list itself and not to the focus widget, so the key reaches it even if the focus
    // has moved on.
    QTest::keyClick(form.ListView1, Qt::Key_Delete);

    QStringList names;
    for (const QString& path : form.RequestPaths())
        names << QFileInfo(path).fileName();
    QCOMPARE(names, remaining);
    // The numbers must run from 1 without a gap: with b.xls removed from three files the column
    // reads 1, 2 and not 1, 3.
    QStringList numbers;
    for (int i = 1; i <= remaining.size(); ++i)
        numbers << QString::number(i);
    QCOMPARE(harness.Numbers(), numbers);
    QCOMPARE(harness.Boxes.size(), 0);
}

// The key press at BitBtn4 has to last as long as the build, because the checks after it read what
// the timer stored meanwhile. The scan is 8 << 20 = 8388608 bytes, so that there is a build to
// look at when the timer fires.
void TKeyboardTest::focusDuringBuild()
{
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("scan.pdf"));
    // Enough to keep the worker busy while the test looks.
    CreateFile(scan, QByteArray(8 << 20, 'x'));
    TForm1Harness harness;
    auto& form = harness.Form;
    harness.AttachScan(scan);
    harness.AddRequests(requests_);
    // The calls above have used up their own answers, so this one is at the front when the save
    // dialog asks.
    harness.DialogAnswers << QString(); // the save dialog: cancelled
    QVERIFY(ShowActive(form));
    form.BitBtn4->setFocus(Qt::TabFocusReason);

    QString focusInBuild;
    QString barName;
    // Starts at -1 so that a timer that never ran cannot pass for a real maximum.
    int barMaximum = -1;
    QStringList tabStops;
    // A zero timer waits for the next event processing, which comes once the key press below has
    // started the build. It captures locals by reference, so it must run before this function
    // returns.
    QTimer::singleShot(0, &form, [&] {
        focusInBuild = FocusName();
        barName = form.JvWaitingGradient1->accessibleName();
        barMaximum = form.JvWaitingGradient1->maximum();
        // The list is not a Tab stop while the build runs: Tab goes between the progress and
        // the scan field, the only controls left, and back.
        for (const bool backwards : {false, true}) {
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            tabStops << FocusName();
        }
    });
    QTest::keyClick(form.BitBtn4, Qt::Key_Return);

    QVERIFY(form.BuildCommand().BuildFolder().size() > 0);
    // The disabled button's focus went to the progress, which a screen reader names.
    QCOMPARE(focusInBuild, QStringLiteral("JvWaitingGradient1"));
    QCOMPARE(barName, QStringLiteral("Ход формирования пакета"));
    QCOMPARE(barMaximum, 100);
    // The extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(tabStops, (QStringList{"Edit1", "JvWaitingGradient1"}));
    // Back where it was once the build is over, and the progress gone.
    QVERIFY(form.JvWaitingGradient1->isHidden());
    QCOMPARE(FocusName(), QStringLiteral("BitBtn4"));
    // The list is a Tab stop again, after being left out during the build.
    QCOMPARE(form.ListView1->focusPolicy(), Qt::StrongFocus);
    // The build went on to its save dialog.
    QCOMPARE(harness.Dialogs.constLast().ObjectName, QStringLiteral("JvSaveDialog1"));
}

// The expected rows count from row 0, where the current cell stands once the list has the focus:
// Down goes to 1, Left and Home stay at 0, and Ctrl+End reaches 2, the last of three.
void TKeyboardTest::listCurrentCellIsTheFile_data()
{
    QTest::addColumn<int>("key"); // 0: a click on the "№" cell of the last row
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("row");
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << 1;
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << 0;
    QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << 0;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 2;
    QTest::newRow("click on the number") << 0 << int(Qt::NoModifier) << 2;
}

void TKeyboardTest::listCurrentCellIsTheFile()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, row);

    TForm1Harness harness;
    harness.AddRequests(requests_);
    QVERIFY(ShowActive(harness.Form));
    QTableWidget& list = *harness.Form.ListView1;
    list.setFocus(Qt::TabFocusReason);
    // An item view takes mouse events in its viewport, and visualRect() is in viewport
    // coordinates, so the click goes there and not to the list widget.
    if (key == 0)
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
    else
        QTest::keyClick(&list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The whole row is selected; the current cell, which a screen reader reads, is the file's.
    QCOMPARE(list.currentIndex().row(), row);
    // Column 1 even after Left, Home or a click in column 0: the current cell is brought back to
    // the file.
    QCOMPARE(list.currentIndex().column(), 1);
    QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list.selectionModel()->selectedRows().constFirst().row(), row);
    // The file name comes first as the short text, and the full path is the description, which
    // tells apart files of the same name.
    QCOMPARE(list.currentIndex().data(Qt::AccessibleTextRole).toString(), QFileInfo(requests_[row]).fileName());
    QCOMPARE(list.currentIndex().data(Qt::AccessibleDescriptionRole).toString(), requests_[row]);
}

// The result is either an object name, compared with the focus, or one of the words "build" and
// "menu", which the test handles in branches of their own.
void TKeyboardTest::underlinedLetters_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<QString>("result"); // the control with the focus, or what the key did
    QTest::newRow("Alt+Д: the scan field") << 0x0414 << "Edit1";
    QTest::newRow("Alt+Ф: the request list") << 0x0424 << "ListView1";
    QTest::newRow("Alt+С: the build") << 0x0421 << "build";
    QTest::newRow("Alt+О: the menu") << 0x041E << "menu";
}

void TKeyboardTest::underlinedLetters()
{
    QFETCH(int, letter);
    QFETCH(QString, result);

    TForm1Harness harness;
    auto& form = harness.Form;
    QVERIFY(ShowActive(form));
    PressKey(QApplication::focusWidget(), letter, Qt::AltModifier);

    if (result == QLatin1String("build")) {
        // No scan is attached, so this refusal proves that the build command ran. It is polled
        // for, since a button pressed through its shortcut clicks a moment after the key.
        QTRY_COMPARE(harness.BoxTexts(), QStringList{"Нет файла скана документа!"});
    } else if (result == QLatin1String("menu")) {
        QTRY_VERIFY(form.JvPopupMenu1->isVisible());
        // An open popup takes the keyboard and mouse, so it is closed before the window goes.
        form.JvPopupMenu1->hide();
    } else {
        QCOMPARE(FocusName(), result);
    }
}

void TKeyboardTest::f10OpensTheMenu()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    QVERIFY(ShowActive(form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
    QTRY_VERIFY(form.JvPopupMenu1->isVisible());
    // On its first item, so that the item is read out at once; Down goes on from there.
    QVERIFY(form.JvPopupMenu1->activeAction() != nullptr);
    QCOMPARE(form.JvPopupMenu1->activeAction()->text(), QStringLiteral("&Свернуть"));
    // Three steps from the first item end on N3. QMenu passes over separators, so only an item
    // added or removed between the two changes this count.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(form.JvPopupMenu1, Qt::Key_Down);
    QCOMPARE(form.JvPopupMenu1->activeAction(), form.N3);
    QTest::keyClick(form.JvPopupMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!form.JvPopupMenu1->isVisible());
}

// NoButton marks a key that must leave the box open. The plain letters are listed beside the Alt
// ones because both have to answer.
void TKeyboardTest::questionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button");
    QTest::newRow("Д") << 0x0414 << int(Qt::NoModifier) << int(QMessageBox::Yes);
    QTest::newRow("Н") << 0x041D << int(Qt::NoModifier) << int(QMessageBox::No);
    QTest::newRow("Alt+Д") << 0x0414 << int(Qt::AltModifier) << int(QMessageBox::Yes);
    QTest::newRow("Alt+Н") << 0x041D << int(Qt::AltModifier) << int(QMessageBox::No);
    QTest::newRow("Return: the default") << int(Qt::Key_Return) << int(Qt::NoModifier) << int(QMessageBox::Yes);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(QMessageBox::No);
    QTest::newRow("another letter") << 0x0410 << int(Qt::NoModifier) << int(QMessageBox::NoButton);
}

void TKeyboardTest::questionKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, button);

    const auto box = zpack::MakeQuestionBox(nullptr, QStringLiteral("Прервать формирование пакета?"));
    // The letter after & is the one the data rows press, Д for yes and Н for no, so a changed
    // label needs changed rows.
    QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
    QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("&Нет"));
    QVERIFY(ShowActive(*box));
    // The box was shown without exec(), so the test keeps control and can send the key. It goes to
    // the box, not to one of its buttons.
    PressKey(box.get(), key, Qt::KeyboardModifiers(modifiers));
    // There is no event to wait for when nothing should happen, so this branch lets a fixed 300 ms
    // pass and then looks.
    if (button == QMessageBox::NoButton) {
        // A button pressed by a key is released a moment later.
        QTest::qWait(300);
        QVERIFY(box->isVisible());
        QCOMPARE(box->clickedButton(), nullptr);
    } else {
        // Polled, because the click follows the key with a short delay.
        QTRY_VERIFY(box->clickedButton() != nullptr);
        // clickedButton() gives a pointer, which standardButton() turns back into the enum value
        // held in the data row.
        QCOMPARE(int(box->standardButton(box->clickedButton())), button);
    }
}

// Supplies main() with a QApplication, which the widgets here need. The include after it brings in
// the moc code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TKeyboardTest)
#include "KeyboardTest.moc"
