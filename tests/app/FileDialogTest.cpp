// Qt's own file dialogs as the window runs them: a typed path and Return close the dialog
// and leave nothing on screen, the next dialog works the same, and the texts are Russian.
#include "Form1Harness.h"

#include "app/FileDialogs.h"
#include "app/QtTranslations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

bool HasCyrillic(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")));
}

void CreateFile(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("content");
}

// Types as a keyboard does: each key goes where the window system would send it (an open
// popup, such as the completion list, takes the keys first), with events handled between.
void TypeText(QWidget& field, const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::activePopupWidget();
        QTest::keyClick(target != nullptr ? target : &field, c.toLatin1());
        QCoreApplication::processEvents();
    }
}

QLineEdit* NameField(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QWidget* CompletionList(QFileDialog& dialog)
{
    QLineEdit* field = NameField(dialog);
    return field != nullptr && field->completer() != nullptr ? field->completer()->popup() : nullptr;
}

// How one typed answer went.
struct TAnswer {
    bool Shown = false;          // the dialog came up
    bool ListShown = false;      // the completion list came up while typing
    QString FieldBeforeKey;      // the name field just before the key
    bool OpenAfterKey = false;   // the dialog was still open after the key
    QString FieldAfterKey;
};

// Runs command (which shows dialog modally) and answers the dialog from inside its loop:
// types text into the name field, waits for the completion list when listExpected, then
// presses keys in the list when it is open, else in the field. Escape ends a dialog that
// stayed open.
TAnswer Answer(QFileDialog& dialog, const QString& text, bool listExpected, const QList<int>& keys,
               const std::function<void()>& command)
{
    TAnswer answer;
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000))
            return;
        answer.Shown = true;
        // The completion list comes up only for a field with the keyboard focus.
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            return;
        QLineEdit* field = NameField(dialog);
        field->setFocus(Qt::OtherFocusReason);
        QWidget* list = CompletionList(dialog);
        field->selectAll();
        TypeText(*field, text);
        if (listExpected) {
            // The list comes up once the folder has been read. Qt's offscreen platform lets
            // each popup take the window's activation, which may hide it again: bring it
            // back as the field would.
            QCompleter& completer = *field->completer();
            if (QTest::qWaitFor([&] { return completer.completionCount() > 0; }, 5000) && !list->isVisible())
                completer.complete();
            answer.ListShown = list->isVisible();
        }
        answer.FieldBeforeKey = field->text();
        for (int key : keys) {
            QWidget* target = list->isVisible() ? list : static_cast<QWidget*>(field);
            QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        answer.OpenAfterKey = dialog.isVisible();
        answer.FieldAfterKey = field->text();
        if (dialog.isVisible())
            dialog.reject();
    });
    command();
    return answer;
}

} // namespace

class TFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typedPath_data();
    void typedPath();
    void saveDialogTypedName();
    void texts_data();
    void texts();
    void keepsNoState();

private:
    QTemporaryDir dir_;
    QTemporaryDir config_; // the user's configuration folder, as Qt finds it
};

void TFileDialogTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("sub")));
    for (const char* name : {"scan.pdf", "scan2.pdf", "a.xls", "b.xls"})
        CreateFile(dir_.filePath(QString::fromLatin1(name)));
}

void TFileDialogTest::typedPath_data()
{
    QTest::addColumn<QString>("typed");      // relative to the test folder
    QTest::addColumn<bool>("listExpected");  // the completion list comes up while typing
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("Return in the completion list") << "scan.pdf" << true << QList<int>{Qt::Key_Return} << true;
    QTest::newRow("Enter in the completion list") << "scan.pdf" << true << QList<int>{Qt::Key_Enter} << true;
    QTest::newRow("Escape closes the list, then Return in the field")
        << "scan.pdf" << true << QList<int>{Qt::Key_Escape, Qt::Key_Return} << true;
    // A folder is entered, as the dialog's Open button would; the dialog stays.
    QTest::newRow("a folder") << "sub" << false << QList<int>{Qt::Key_Return} << false;
}

void TFileDialogTest::typedPath()
{
    QFETCH(QString, typed);
    QFETCH(bool, listExpected);
    QFETCH(QList<int>, keys);
    QFETCH(bool, accepted);

    zpack::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QFileDialog& dialog = *form.JvOpenDialog1;
    const QString path = dir_.filePath(typed);

    // Twice, as an operator attaches a scan and then another: the second dialog behaves
    // like the first.
    for (int round = 0; round < 2; ++round) {
        form.Edit1->clear();
        const TAnswer answer = Answer(dialog, path, listExpected, keys, [&] { form.BitBtn1->click(); });
        QVERIFY(answer.Shown);
        QCOMPARE(answer.ListShown, listExpected);
        QCOMPARE(answer.FieldBeforeKey, path);
        QCOMPARE(answer.OpenAfterKey, !accepted);
        QCOMPARE(form.ScanPath(), accepted ? path : QString());
        if (!accepted) {
            // Into the folder, the field emptied for a name in it.
            QCOMPARE(QDir(dialog.directory()).absolutePath(), QDir(path).absolutePath());
            QCOMPARE(answer.FieldAfterKey, QString());
        }
        // Nothing of the dialog is left on screen, and no popup holds the pointer.
        QVERIFY(!dialog.isVisible());
        QVERIFY(!CompletionList(dialog)->isVisible());
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
    }
}

void TFileDialogTest::saveDialogTypedName()
{
    zpack::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    zpack::TSaveDialogSettings settings;
    settings.ProposedName = "Заявка_03.01.2014 09#05#07.zip";
    QString chosen;
    // The proposed name is replaced by a path typed without an extension.
    const TAnswer answer = Answer(*form.JvSaveDialog1, dir_.filePath(QStringLiteral("package")), false,
                                  {Qt::Key_Return}, [&] { chosen = form.AskSavePath(settings); });
    QVERIFY(answer.Shown);
    QVERIFY(!answer.OpenAfterKey);
    QCOMPARE(chosen, dir_.filePath(QStringLiteral("package.zip")));
    QVERIFY(!CompletionList(*form.JvSaveDialog1)->isVisible());
}

void TFileDialogTest::texts_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open dialog") << false;
    QTest::newRow("save dialog") << true;
}

void TFileDialogTest::texts()
{
    QFETCH(bool, save);
    // As the program does before it creates its window.
    QTranslator translator;
    QVERIFY(zpack::LoadQtTranslations(translator));
    QCoreApplication::installTranslator(&translator);
    {
        zpack::TForm1 form;
        QFileDialog& dialog = save ? *form.JvSaveDialog1 : *form.JvOpenDialog1;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), save ? QStringLiteral("Сохранить как") : QStringLiteral("Открыть"));
        QStringList texts;
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(label != nullptr, name);
            texts << label->text();
        }
        const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        for (const QAbstractButton* button : buttons->buttons())
            texts << button->text();
        auto* tree = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        QVERIFY(tree != nullptr);
        for (int column = 0; column < 4; ++column)
            texts << tree->model()->headerData(column, Qt::Horizontal).toString();
        for (const QString& text : texts)
            QVERIFY2(HasCyrillic(text), qPrintable(text));
        QVERIFY(texts.contains(QStringLiteral("Отмена")));
        QVERIFY(texts.contains(QStringLiteral("&Имя файла:")));
        QVERIFY(texts.contains(QStringLiteral("Дата изменения")));
        dialog.reject();
    }
    QCoreApplication::removeTranslator(&translator);
}

void TFileDialogTest::keepsNoState()
{
    // The tests before have opened and closed dialogs of several windows; one more, with a
    // folder visited, and the window gone.
    {
        zpack::TForm1 form;
        form.JvOpenDialog1->setDirectory(dir_.filePath(QStringLiteral("sub")));
        form.JvOpenDialog1->open();
        QVERIFY(QTest::qWaitForWindowExposed(form.JvOpenDialog1));
        form.JvOpenDialog1->reject();
    }
    // Nothing written where the next run would read it.
    QCOMPARE(QDir(config_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TFileDialogTest)
#include "FileDialogTest.moc"
