// Request files that do not look like Excel 97-2003 workbooks, in the window: the warning in
// the row (sign, tooltip, accessible description), and the one question before the build.
// The samples are made at test time by the programs that make such files (xlwt, openpyxl).
#include "Form1Harness.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using zpack::test::TForm1Harness;

namespace {

const QString kQuestionStart = QStringLiteral("Некоторые файлы заявок не похожи на книги Excel 97-2003:\n");
const QString kQuestionEnd = QStringLiteral("\nВсё равно сформировать пакет?");

} // namespace

class TRequestKindWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rowSaysWhatTheFileIs_data();
    void rowSaysWhatTheFileIs();
    void questionBeforeTheBuild_data();
    void questionBeforeTheBuild();
    void theBuildsOwnMessagesComeFirst();
    void fileReplacedAfterItWasAdded();

private:
    QString Sample(const QString& name) const { return samples_.filePath(name); }

    QTemporaryDir samples_;
};

void TRequestKindWindowTest::initTestCase()
{
    QVERIFY(samples_.isValid());
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(ZPACK_SOURCE_DIR "/tests/support/MakeRequestSamples.py"), samples_.path()});
    QVERIFY(maker.waitForFinished(120000));
    QVERIFY2(maker.exitCode() == 0, maker.readAllStandardError().constData());
    QFile scan(Sample(QStringLiteral("scan.pdf")));
    QVERIFY(scan.open(QIODevice::WriteOnly));
    scan.write("%PDF-1.4 scan\n");
}

void TRequestKindWindowTest::rowSaysWhatTheFileIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("Excel 97-2003 workbook") << "workbook.xls" << "";
    QTest::newRow("XLSX") << "book.xlsx" << "Файл не похож на книгу Excel 97-2003: это XLSX";
    QTest::newRow("HTML table") << "table.xls" << "Файл не похож на книгу Excel 97-2003: это HTML";
    QTest::newRow("SpreadsheetML") << "spreadsheet.xls" << "Файл не похож на книгу Excel 97-2003: это XML";
    QTest::newRow("CSV") << "rows.xls" << "Файл не похож на книгу Excel 97-2003: это текст";
}

void TRequestKindWindowTest::rowSaysWhatTheFileIs()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);
    TForm1Harness harness;
    const QString path = Sample(name);
    harness.AddRequest(path);
    QCOMPARE(harness.Form.RequestPaths(), QStringList{path});
    QCOMPARE(harness.Boxes.size(), 0); // added as any file is
    const QTableWidgetItem& item = *harness.Form.ListView1->item(0, 1);
    QCOMPARE(item.data(Qt::AccessibleTextRole).toString(), name);
    if (warning.isEmpty()) {
        QVERIFY(item.icon().isNull());
        QCOMPARE(item.toolTip(), path);
        QCOMPARE(item.data(Qt::AccessibleDescriptionRole).toString(), path);
    } else {
        QVERIFY(!item.icon().isNull());
        QCOMPARE(item.toolTip(), path + QLatin1Char('\n') + warning);
        QCOMPARE(item.data(Qt::AccessibleDescriptionRole).toString(), warning);
    }
}

void TRequestKindWindowTest::questionBeforeTheBuild_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("answer"); // QMessageBox::NoButton: closed without one
    QTest::addColumn<QString>("listed"); // the files the question lists; empty: no question
    QTest::addColumn<bool>("built");
    const QStringList mixed{"workbook.xls", "book.xlsx", "table.xls", "spreadsheet.xls"};
    const QString lines = QStringLiteral("«book.xlsx»: это XLSX\n«table.xls»: это HTML\n«spreadsheet.xls»: это XML");
    QTest::newRow("only workbooks") << QStringList{"workbook.xls"} << int(QMessageBox::NoButton) << "" << true;
    QTest::newRow("Да") << mixed << int(QMessageBox::Yes) << lines << true;
    QTest::newRow("Нет") << mixed << int(QMessageBox::No) << lines << false;
    QTest::newRow("closed") << mixed << int(QMessageBox::NoButton) << lines << false;
}

void TRequestKindWindowTest::questionBeforeTheBuild()
{
    QFETCH(QStringList, requests);
    QFETCH(int, answer);
    QFETCH(QString, listed);
    QFETCH(bool, built);
    TForm1Harness harness;
    auto& form = harness.Form;
    harness.AttachScan(Sample(QStringLiteral("scan.pdf")));
    for (const QString& name : requests)
        harness.AddRequest(Sample(name));
    if (answer != QMessageBox::NoButton)
        harness.BoxAnswers << QMessageBox::StandardButton(answer);
    harness.DialogAnswers << QString(); // the save dialog, if it comes: cancelled
    const qsizetype dialogsBefore = harness.Dialogs.size();

    form.BitBtn4->click();

    if (listed.isEmpty()) {
        QCOMPARE(harness.Boxes.size(), 0);
    } else {
        QCOMPARE(harness.Boxes.size(), 1);
        const auto& box = harness.Boxes.constFirst();
        QCOMPARE(box.Text, kQuestionStart + listed + kQuestionEnd);
        QCOMPARE(box.Icon, QMessageBox::Question);
        QCOMPARE(box.ButtonTexts, (QStringList{"&Да", "&Нет"}));
        QCOMPARE(box.DefaultButton, QMessageBox::No);
    }
    // Built: the save dialog was offered; else the window is as it was, nothing asked more.
    QCOMPARE(harness.Dialogs.size() > dialogsBefore, built);
    if (built)
        QCOMPARE(harness.Dialogs.constLast().ObjectName, QStringLiteral("JvSaveDialog1"));
    QVERIFY(form.BitBtn4->isEnabled());
    QCOMPARE(form.RequestPaths().size(), requests.size());
}

void TRequestKindWindowTest::theBuildsOwnMessagesComeFirst()
{
    // Without a scan the build says so, as it always did, and asks nothing about the files.
    TForm1Harness harness;
    harness.AddRequest(Sample(QStringLiteral("table.xls")));
    harness.Form.BitBtn4->click();
    QCOMPARE(harness.BoxTexts(), QStringList{"Нет файла скана документа!"});
}

void TRequestKindWindowTest::fileReplacedAfterItWasAdded()
{
    // The files are read again before the build: one that has become HTML since is asked about,
    // and its row now says so.
    QTemporaryDir dir;
    const QString request = dir.filePath(QStringLiteral("заявка.xls"));
    QVERIFY(QFile::copy(Sample(QStringLiteral("workbook.xls")), request));
    TForm1Harness harness;
    harness.AttachScan(Sample(QStringLiteral("scan.pdf")));
    harness.AddRequest(request);
    QVERIFY(harness.Form.ListView1->item(0, 1)->icon().isNull());
    QVERIFY(QFile::remove(request));
    QVERIFY(QFile::copy(Sample(QStringLiteral("table.xls")), request));

    harness.Form.BitBtn4->click();
    QCOMPARE(harness.BoxTexts(), QStringList{kQuestionStart + QStringLiteral("«заявка.xls»: это HTML") + kQuestionEnd});
    QCOMPARE(harness.Form.ListView1->item(0, 1)->data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Файл не похож на книгу Excel 97-2003: это HTML"));
}

QTEST_MAIN(TRequestKindWindowTest)
#include "RequestKindWindowTest.moc"
