// The window's package check: the menu item, the open dialog, the check off the window
// thread with the busy bar, and the result dialog, on a good and on a damaged package; the
// dialog and the focus from the keyboard.
#include "DamagedPackages.h"
#include "Form1Harness.h"

#include "app/PackageCheckDialog.h"
#include "app/WaitingGradient.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <memory>

using zpack::TPackageCheckDialog;
using zpack::test::TForm1Harness;

namespace {

// What the result dialog showed.
struct TShownCheck {
    QString Title;
    QString Verdict;
    QStringList Rows;    // the cells of each row joined by "|"
    QList<bool> BadRows; // rows marked as having a finding
    QStringList RowDescriptions; // what a screen reader gives as each row's description
    QString Findings;
    QString TableName;
    QString FindingsName;
    QStringList TabStops; // where Tab takes the focus from the table, when walked
};

QString FocusName()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return QStringLiteral("<none>");
    // The dialog's button is named by Qt's translation, which the tests do not load.
    const auto* box = qobject_cast<const QDialogButtonBox*>(focus->parentWidget());
    auto* button = qobject_cast<QAbstractButton*>(focus);
    if (box != nullptr && button != nullptr && box->standardButton(button) == QDialogButtonBox::Close)
        return QStringLiteral("Close");
    return focus->objectName();
}

class TCheckHarness : public TForm1Harness {
public:
    TCheckHarness()
    {
        Form.OnExecuteDialog = [this](QDialog& dialog) {
            auto& check = dynamic_cast<TPackageCheckDialog&>(dialog);
            TShownCheck shown;
            shown.Title = check.windowTitle();
            shown.Verdict = check.VerdictLabel->text();
            for (int row = 0; row < check.EntryTable->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < check.EntryTable->columnCount(); ++column)
                    cells << check.EntryTable->item(row, column)->text();
                shown.Rows << cells.join(QLatin1Char('|'));
                shown.BadRows << (check.EntryTable->item(row, 0)->background().color() ==
                                  TPackageCheckDialog::kBadRowColor);
                shown.RowDescriptions << check.EntryTable->item(row, 0)->data(Qt::AccessibleDescriptionRole).toString();
            }
            shown.Findings = check.FindingsText->toPlainText();
            shown.TableName = check.EntryTable->accessibleName();
            shown.FindingsName = check.FindingsText->accessibleName();
            if (WalkTabs) {
                check.show();
                check.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&check));
                check.EntryTable->setFocus(Qt::TabFocusReason);
                for (int i = 0; i < 3; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    shown.TabStops << FocusName();
                }
                check.hide();
            }
            FocusWhileShown = FocusName();
            Shown.push_back(shown);
            // While the result is shown the check is over and the window is as before.
            BusyWhileShown = Form.JvWaitingGradient1->Active();
        };
        // Selections the check must leave alone.
        Form.Edit1->setText(QStringLiteral("/somewhere/scan.pdf"));
    }

    // Chooses the package in the open dialog through the menu item, then waits for the result.
    void Check(const QString& package)
    {
        DialogAnswers << package;
        Form.N3->trigger();
        // The check runs on its own thread: until its result is back, the bar sweeps and no
        // build can start.
        QVERIFY(Form.PackageCheckRunning());
        QVERIFY(Form.JvWaitingGradient1->Active());
        FocusWhileChecking = FocusName();
        // A progress bar with no value to screen readers: how long a check takes is not known.
        QCOMPARE(Form.JvWaitingGradient1->accessibleName(), QStringLiteral("Ход проверки пакета"));
        QCOMPARE(Form.JvWaitingGradient1->maximum(), 0);
        QVERIFY(!Form.BitBtn4->isEnabled());
        QVERIFY(Form.BitBtn2->isEnabled());
        QTRY_COMPARE(Shown.size(), 1);
        QVERIFY(!Form.PackageCheckRunning());
        QVERIFY(!Form.JvWaitingGradient1->Active());
        QVERIFY(Form.BitBtn4->isEnabled());
        QVERIFY(Form.N3->isEnabled());
        QCOMPARE(Form.Edit1->text(), QStringLiteral("/somewhere/scan.pdf"));
    }

    std::vector<TShownCheck> Shown;
    bool BusyWhileShown = true;
    QString FocusWhileShown;
    QString FocusWhileChecking;
    bool WalkTabs = false;
};

} // namespace

class TPackageCheckWindowTest : public QObject {
    Q_OBJECT

private slots:
    void goodPackage();
    void damagedPackage();
    void cancelledDialogChecksNothing();
    void focusDuringCheck();
    void checkThreadNotStarted();
};

void TPackageCheckWindowTest::goodPackage()
{
    zpack::test::TTestDir dir;
    const QString package = QString::fromStdString(zpack::test::BuildTestPackage(dir, nullptr));
    TCheckHarness harness;
    harness.Check(package);

    // The open dialog is the window's own, set up for packages.
    QCOMPARE(harness.Dialogs.size(), 1);
    QCOMPARE(harness.Dialogs[0].ObjectName, QStringLiteral("JvOpenDialog1"));
    QCOMPARE(harness.Dialogs[0].Title, QStringLiteral("Пакет для проверки"));
    QCOMPARE(harness.Dialogs[0].AcceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(harness.Dialogs[0].FileMode, QFileDialog::ExistingFile);
    QCOMPARE(harness.Dialogs[0].NameFilters, QStringList{"ZIP files (*.zip)"});

    const TShownCheck& shown = harness.Shown[0];
    QCOMPARE(shown.Title, QStringLiteral("Проверка пакета — p.zip"));
    QCOMPARE(shown.Verdict,
             QStringLiteral("Пакет в порядке: 4 файла, контрольные суммы и манифест FileList.xml сходятся."));
    QCOMPARE(shown.Rows.size(), 4);
    QVERIFY(shown.Rows[0].startsWith(QStringLiteral("scan.pdf|200000|")));
    QVERIFY(shown.Rows[0].contains(QStringLiteral("|Contract|")));
    QVERIFY(shown.Rows[1].contains(QStringLiteral("|File|")));
    QVERIFY(shown.Rows[3].startsWith(QStringLiteral("FileList.xml|")));
    QVERIFY(shown.Rows[3].contains(QStringLiteral("|манифест|")));
    QCOMPARE(shown.BadRows, (QList<bool>{false, false, false, false}));
    QCOMPARE(shown.Findings, QStringLiteral("Замечаний нет."));
    QCOMPARE(shown.RowDescriptions, (QStringList{QString(), QString(), QString(), QString()}));
    QVERIFY(!harness.BusyWhileShown);
    QVERIFY(harness.Boxes.isEmpty());
}

void TPackageCheckWindowTest::damagedPackage()
{
    zpack::test::TTestDir dir;
    const auto& damages = zpack::test::PackageDamages();
    const auto damage = std::find_if(damages.begin(), damages.end(),
                                     [](const auto& d) { return std::string(d.Name) == "ByteFlippedInData"; });
    QVERIFY(damage != damages.end());
    const QString package = QString::fromStdString(zpack::test::BuildTestPackage(dir, &*damage));
    TCheckHarness harness;
    harness.WalkTabs = true;
    harness.Check(package);

    const TShownCheck& shown = harness.Shown[0];
    QCOMPARE(shown.Verdict, QStringLiteral("Пакет не годится: 1 замечание."));
    QCOMPARE(shown.BadRows, (QList<bool>{true, false, false, false}));
    // A screen reader has no colour and no tooltip: the bad row carries its finding as its
    // description, and the table and the findings have names.
    QCOMPARE(shown.RowDescriptions, (QStringList{shown.Findings, QString(), QString(), QString()}));
    QCOMPARE(shown.TableName, QStringLiteral("Файлы пакета"));
    QCOMPARE(shown.FindingsName, QStringLiteral("Замечания"));
    // Tab goes from the table to the findings and on to the button, and round.
    QCOMPARE(shown.TabStops, (QStringList{"FindingsText", "Close", "EntryTable"}));
    QVERIFY(shown.Rows[0].endsWith(QStringLiteral("|не прочитан")));
    QVERIFY2(shown.Findings.startsWith(QStringLiteral("Данные записи «scan.pdf» (смещение 38): CRC-32 данных ")),
             qPrintable(shown.Findings));
}

void TPackageCheckWindowTest::cancelledDialogChecksNothing()
{
    TCheckHarness harness;
    harness.Form.N3->trigger();
    QCOMPARE(harness.UnansweredDialogs, 1);
    QVERIFY(!harness.Form.PackageCheckRunning());
    QVERIFY(!harness.Form.JvWaitingGradient1->Active());
    QVERIFY(harness.Shown.empty());
}

void TPackageCheckWindowTest::focusDuringCheck()
{
    zpack::test::TTestDir dir;
    const QString package = QString::fromStdString(zpack::test::BuildTestPackage(dir, nullptr));
    TCheckHarness harness;
    auto& form = harness.Form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.BitBtn4->setFocus(Qt::TabFocusReason);

    harness.Check(package);

    // The build button, disabled while the check runs, hands the focus to the busy bar, not
    // to the next control; it has it back before the result is shown.
    QCOMPARE(harness.FocusWhileChecking, QStringLiteral("JvWaitingGradient1"));
    QCOMPARE(harness.FocusWhileShown, QStringLiteral("BitBtn4"));
    QCOMPARE(FocusName(), QStringLiteral("BitBtn4"));
    QVERIFY(form.JvWaitingGradient1->isHidden());

    // Started with the focus elsewhere, the check leaves it there.
    form.Edit1->setFocus(Qt::TabFocusReason);
    harness.Shown.clear();
    harness.Check(package);
    QCOMPARE(harness.FocusWhileChecking, QStringLiteral("Edit1"));
    QCOMPARE(FocusName(), QStringLiteral("Edit1"));
}

void TPackageCheckWindowTest::checkThreadNotStarted()
{
    zpack::test::TTestDir dir;
    const QString package = QString::fromStdString(zpack::test::BuildTestPackage(dir, nullptr));
    TCheckHarness harness;
    harness.DialogAnswers << package;
    {
        // A system that makes no more threads: the check is not run on the window's thread
        // either; the dialog says why nothing was read, and the window stays usable.
        const zpack::test::TNoWorkerThreads noThreads;
        harness.Form.N3->trigger();
    }
    QCOMPARE(harness.Shown.size(), 1u);
    QCOMPARE(harness.Shown[0].Verdict, QStringLiteral("Пакет не прочитан: Resource temporarily unavailable"));
    QVERIFY(!harness.BusyWhileShown);
    QVERIFY(!harness.Form.PackageCheckRunning());
    QVERIFY(harness.Form.BitBtn4->isEnabled());
    QVERIFY(harness.Form.N3->isEnabled());

    harness.Shown.clear();
    harness.Check(package);
    QVERIFY(harness.Shown[0].Verdict.startsWith(QStringLiteral("Пакет в порядке")));
}

QTEST_MAIN(TPackageCheckWindowTest)
#include "PackageCheckWindowTest.moc"
