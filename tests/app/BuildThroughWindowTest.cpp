// The build command given through the window: the busy state, the save dialog, the package
// read back by independent tools and compared with zpack-cli's, errors in the error box,
// the menu items, the progress beside the busy bar, and cancelling or closing during a build.
#include "Form1Harness.h"

#include "app/TabStrip.h"
#include "app/WaitingGradient.h"
#include "platform/WorkerThread.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <system_error>

#include <cerrno>
#include <cstring>

using zpack::test::TForm1Harness;
using zpack::test::TShownBox;

namespace {

// Checks a package against its sources with Python's zipfile and a real XML reader.
constexpr const char* kCheckPackage = R"PY(
import hashlib, os, sys, zipfile, xml.etree.ElementTree as ET
package, scan, *requests = sys.argv[1:]
name = os.path.basename
# Names without the UTF-8 flag are in the OEM code page (866), which zipfile reads as 437.
def oem(info):
    return info.filename if info.flag_bits & 0x800 else info.filename.encode('cp437').decode('cp866')
with zipfile.ZipFile(package) as z:
    bad = z.testzip()
    assert bad is None, 'bad CRC in ' + bad
    infos = {oem(i): i for i in z.infolist()}
    expected = [name(scan)] + [name(r) for r in requests] + ['FileList.xml']
    assert [oem(i) for i in z.infolist()] == expected, list(infos)
    for source in [scan] + requests:
        assert z.read(infos[name(source)]) == open(source, 'rb').read(), source
    root = ET.fromstring(z.read('FileList.xml'))
    ns = root.tag[1:].split('}')[0]
    assert root.tag == '{%s}FileList' % ns and ns.endswith('/XMLSchema.xsd'), root.tag
    assert root.get('TypeZ') == 'Z', root.get('TypeZ')
    assert root.get('Contract') == name(scan), root.get('Contract')
    digest = hashlib.sha256(open(scan, 'rb').read()).hexdigest().upper()
    assert root.get('SHA256Hash') == digest, root.get('SHA256Hash')
    files = [(f.get('FileName'), f.get('FileSize'), f.get('SHA256Hash')) for f in root.iter('{%s}File' % ns)]
    assert files == [(name(r), '-1', 'NOCALC') for r in requests], files
print('ok')
)PY";

// Compares two packages record by record: everything but the manifest's times and the
// sources' access times (the first build's reading sets them) must match, down to the
// compressed bytes.
constexpr const char* kComparePackages = R"PY(
import struct, sys, zipfile
def without_access_time(extra):
    out, at = bytearray(extra), 0
    while at + 4 <= len(out):
        tag, size = struct.unpack('<HH', out[at:at + 4])
        if tag == 0x000a and size >= 32 and out[at + 8:at + 12] == b'\x01\x00\x18\x00':
            out[at + 20:at + 28] = bytes(8)  # modified, ACCESSED, created
        at += 4 + size
    return bytes(out)
def entries(path):
    data = open(path, 'rb').read()
    result = []
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            name_length, extra_length = struct.unpack('<HH', data[i.header_offset + 26:i.header_offset + 30])
            start = i.header_offset + 30 + name_length + extra_length
            timed = i.filename != 'FileList.xml'
            result.append((i.filename, i.CRC, i.compress_type, i.compress_size, i.file_size, i.flag_bits,
                           i.create_system, i.create_version, i.extract_version, i.internal_attr,
                           i.external_attr, len(i.extra), data[start:start + i.compress_size],
                           i.date_time if timed else None, without_access_time(i.extra) if timed else None))
    return len(data), result
window, cli = entries(sys.argv[1]), entries(sys.argv[2])
assert window[0] == cli[0], ('sizes', window[0], cli[0])
assert len(window[1]) == len(cli[1])
for w, c in zip(window[1], cli[1]):
    assert w == c, (w[0], [k for k in range(len(w)) if w[k] != c[k]])
print('same')
)PY";

struct TRun {
    int ExitCode = -1;
    QString Output;
};

TRun RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, process.errorString())};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

TRun RunPython(const char* script, const QStringList& arguments)
{
    return RunProgram(QStringLiteral("python3"),
                      QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Text that deflate has real work with: words drawn at random, so a large file keeps the
// worker busy for a noticeable time.
QByteArray WordSoup(qsizetype size, quint32 seed)
{
    static const char* const words[] = {"заявка ", "scan ", "FileList ", "0x1F ", "отправка ", "=", "\n", "xls "};
    QRandomGenerator random(seed);
    QByteArray text;
    text.reserve(size + 32);
    while (text.size() < size)
        text += words[random.bounded(8)];
    text.truncate(size);
    return text;
}

// The enabled state that each named widget of the window has been given itself (a child
// of a disabled widget keeps its own), and that of each named action.
QMap<QString, bool> EnabledStates(const zpack::TForm1& form)
{
    QMap<QString, bool> states;
    for (const QWidget* widget : form.findChildren<QWidget*>()) {
        if (!widget->objectName().isEmpty() && widget->window() == &form)
            states[widget->objectName()] = widget->isEnabledTo(widget->parentWidget());
    }
    for (const QAction* action : form.findChildren<QAction*>()) {
        if (!action->objectName().isEmpty())
            states[QStringLiteral("action ") + action->objectName()] = action->isEnabled();
    }
    return states;
}

QStringList Changed(const QMap<QString, bool>& before, const QMap<QString, bool>& after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key(), !it.value()) != it.value())
            changed << it.key();
    }
    return changed;
}

// The window's state at one moment.
struct TMoment {
    bool Taken = false;
    bool Running = false;
    bool RequestListUsable = false;
    bool BusyBarVisible = false;
    bool WaitPointer = false;
    QMap<QString, bool> Enabled;
};

TMoment Observe(const zpack::TForm1& form)
{
    const QCursor* pointer = QGuiApplication::overrideCursor();
    return TMoment{true, form.BuildCommand().Running(), form.ListView1->isEnabled(),
                   form.JvWaitingGradient1->isVisibleTo(&form),
                   pointer != nullptr && pointer->shape() == Qt::WaitCursor, EnabledStates(form)};
}

} // namespace

class TBuildThroughWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fullBuild();
    void buildErrors_data();
    void buildErrors();
    void cancelledSaveDialog();
    void workerThreadNotStarted();
    void quitDuringTheWait_data();
    void quitDuringTheWait();
    void menuItemsDuringBuild();
    void progressBesideTheBar();
    void cancelDuringBuild_data();
    void cancelDuringBuild();
    void escapeWhenIdle();
    void errorBoxFullStop_data();
    void errorBoxFullStop();

private:
    // Fills the window through its buttons with the fixture's files.
    void FillWindow(TForm1Harness& harness);

    QTemporaryDir sources_;             // the scan and request files, shared by all tests
    std::unique_ptr<QTemporaryDir> dir_; // each test's own folder for packages and odd files
    QString scan_;
    QStringList requests_;
};

void TBuildThroughWindowTest::initTestCase()
{
    QVERIFY(sources_.isValid());
    scan_ = sources_.filePath(QStringLiteral("скан 1.pdf"));
    requests_ = {sources_.filePath(QStringLiteral("a.xls")), sources_.filePath(QStringLiteral("Заявка b.xls"))};
    WriteBytes(scan_, WordSoup(300000, 1));
    // The large request file keeps the worker busy while the tests look at the window. Both
    // are workbooks to the window, which asks nothing about them before a build.
    QVERIFY(zpack::test::WriteWorkbook(requests_[0], WordSoup(24 * 1024 * 1024, 2)));
    QVERIFY(zpack::test::WriteWorkbook(requests_[1], QByteArray("small request file\n")));
}

void TBuildThroughWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TBuildThroughWindowTest::FillWindow(TForm1Harness& harness)
{
    harness.AttachScan(scan_);
    harness.AddRequests(requests_);
    QCOMPARE(harness.Form.RequestPaths(), requests_);
}

void TBuildThroughWindowTest::fullBuild()
{
    TForm1Harness harness;
    FillWindow(harness);
    const QMap<QString, bool> idle = EnabledStates(harness.Form);
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;

    // Runs inside the command's wait for the worker.
    TMoment during;
    QTimer::singleShot(0, &harness.Form, [&] { during = Observe(harness.Form); });
    harness.Form.BitBtn4->click();

    // While the worker ran: exactly the four buttons and the tab strip were disabled.
    QVERIFY(during.Taken);
    QVERIFY(during.Running);
    QVERIFY(during.BusyBarVisible);
    QVERIFY(during.WaitPointer);
    QStringList changed = Changed(idle, during.Enabled);
    changed.sort();
    QCOMPARE(changed, (QStringList{"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "JvTabControl1"}));
    QVERIFY(during.RequestListUsable);
    // The scan field stays readable, and read-only.
    QCOMPARE(during.Enabled.value("Edit1"), true);

    // Afterwards: idle again, nothing left behind.
    QCOMPARE(EnabledStates(harness.Form), idle);
    QVERIFY(!harness.Form.JvWaitingGradient1->isVisibleTo(&harness.Form));
    QVERIFY(!harness.Form.JvWaitingGradient1->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!harness.Form.BuildCommand().Busy());
    QVERIFY(!harness.Form.BuildCommand().BuildFolder().isEmpty());
    QVERIFY(!QFileInfo::exists(harness.Form.BuildCommand().BuildFolder()));
    QCOMPARE(harness.BoxTexts(), QStringList());
    QCOMPARE(harness.Revealed, QStringList{chosen});
    QCOMPARE(harness.Form.BuildCommand().SavedPath(), chosen);

    // The save dialog as the operator saw it.
    QCOMPARE(harness.Dialogs.size(), 4);
    const auto& save = harness.Dialogs.constLast();
    QCOMPARE(save.ObjectName, QStringLiteral("JvSaveDialog1"));
    QCOMPARE(save.AcceptMode, QFileDialog::AcceptSave);
    QCOMPARE(save.NameFilters, QStringList{"ZIP files (*.zip)"});
    QCOMPARE(save.SelectedNameFilter, QStringLiteral("ZIP files (*.zip)"));
    QCOMPARE(save.DefaultSuffix, QStringLiteral("zip"));
    QVERIFY(!save.ConfirmOverwrite);
    QVERIFY2(QRegularExpression(QStringLiteral("^Заявка_\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d#\\d\\d#\\d\\d\\.zip$"))
                 .match(save.ProposedName)
                 .hasMatch(),
             qPrintable(save.ProposedName));

    // Independent readers accept the package.
    const TRun checked = RunPython(kCheckPackage, QStringList{chosen, scan_} + requests_);
    QVERIFY2(checked.ExitCode == 0, qPrintable(checked.Output));
    const TRun unzip = RunProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), chosen});
    QVERIFY2(unzip.ExitCode == 0, qPrintable(unzip.Output));

    // zpack-cli builds the same package from the same files.
    const QString cliPackage = dir_->filePath(QStringLiteral("cli.zip"));
    const TRun cli = RunProgram(QStringLiteral(ZPACK_CLI_PATH),
                                QStringList{QStringLiteral("-o"), cliPackage, scan_} + requests_);
    QVERIFY2(cli.ExitCode == 0, qPrintable(cli.Output));
    const TRun compared = RunPython(kComparePackages, {chosen, cliPackage});
    QVERIFY2(compared.ExitCode == 0, qPrintable(compared.Output));
}

void TBuildThroughWindowTest::buildErrors_data()
{
    QTest::addColumn<QString>("scan");       // "<sources>" the fixture's scan, else a name in the
                                             // test's folder; empty: none attached
    QTest::addColumn<int>("requestCount");   // how many of the fixture's request files
    QTest::addColumn<QString>("saveAnswer"); // relative to the test folder
    QTest::addColumn<QString>("expected");   // the error box's text; <dir> the test folder

    const QString noScan = QStringLiteral("Нет файла скана документа!");
    QTest::newRow("no scan, no requests") << "" << 0 << "" << noScan;
    QTest::newRow("no scan") << "" << 2 << "" << noScan;
    QTest::newRow("scan vanished") << "gone.pdf" << 2 << "" << noScan;
    QTest::newRow("scan is a folder") << "folder" << 2 << "" << noScan;
    QTest::newRow("no request files") << "<sources>" << 0 << "" << QStringLiteral("Нет файлов заявок!");
    // The platform's message gains the error box's full stop.
    QTest::newRow("save folder missing")
        << "<sources>" << 1 << "missing/p.zip"
        << QStringLiteral("Cannot create file \"<dir>/missing/p.zip\". %1.")
               .arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
}

void TBuildThroughWindowTest::buildErrors()
{
    QFETCH(QString, scan);
    QFETCH(int, requestCount);
    QFETCH(QString, saveAnswer);
    QFETCH(QString, expected);

    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("folder")));
    WriteBytes(dir_->filePath(QStringLiteral("gone.pdf")), "x");
    TForm1Harness harness;
    if (!scan.isEmpty())
        harness.AttachScan(scan == QLatin1String("<sources>") ? scan_ : dir_->filePath(scan));
    harness.AddRequests(requests_.mid(0, requestCount));
    QVERIFY(QFile::remove(dir_->filePath(QStringLiteral("gone.pdf"))));
    const QMap<QString, bool> idle = EnabledStates(harness.Form);
    const int dialogsBefore = int(harness.Dialogs.size());
    if (!saveAnswer.isEmpty())
        harness.DialogAnswers << dir_->filePath(saveAnswer);

    harness.Form.BitBtn4->click();

    QCOMPARE(harness.Boxes.size(), 1);
    const TShownBox& box = harness.Boxes.constFirst();
    QCOMPARE(box.Text, QString(expected).replace(QStringLiteral("<dir>"), dir_->path()));
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.Title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(harness.Dialogs.size(), dialogsBefore + (saveAnswer.isEmpty() ? 0 : 1));
    QCOMPARE(harness.UnansweredDialogs, 0);
    // The command ended cleanly: commands back, flag down, temporary files gone.
    QCOMPARE(EnabledStates(harness.Form), idle);
    QVERIFY(!harness.Form.JvWaitingGradient1->isVisibleTo(&harness.Form));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!harness.Form.BuildCommand().Busy());
    QVERIFY(!QFileInfo::exists(harness.Form.BuildCommand().BuildFolder()));
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("missing"))));
    // The window's selections are kept for another try.
    QCOMPARE(harness.Form.RequestPaths(), requests_.mid(0, requestCount));
}

void TBuildThroughWindowTest::cancelledSaveDialog()
{
    TForm1Harness harness;
    FillWindow(harness);
    harness.DialogAnswers << QString();
    harness.Form.BitBtn4->click();

    QCOMPARE(harness.Dialogs.size(), 4);
    QCOMPARE(harness.Dialogs.constLast().ObjectName, QStringLiteral("JvSaveDialog1"));
    QCOMPARE(harness.BoxTexts(), QStringList());
    QCOMPARE(harness.Revealed, QStringList());
    QCOMPARE(harness.Form.BuildCommand().SavedPath(), QString());
    QVERIFY(!QFileInfo::exists(harness.Form.BuildCommand().BuildFolder()));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(harness.Form.BitBtn4->isEnabled());
}

void TBuildThroughWindowTest::workerThreadNotStarted()
{
    TForm1Harness harness;
    FillWindow(harness);
    const QMap<QString, bool> idle = EnabledStates(harness.Form);
    // A system that makes no more threads: nothing runs then, not even on the window's thread.
    zpack::OnStartWorkerThread = [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    harness.Form.BitBtn4->click();
    zpack::OnStartWorkerThread = nullptr;

    // The archive error, in the plain box; no save dialog; the window usable again.
    QCOMPARE(harness.BoxTexts(), QStringList{QStringLiteral("Ошибка архивирования!")});
    QCOMPARE(harness.Boxes.constFirst().Icon, QMessageBox::NoIcon);
    QCOMPARE(harness.Dialogs.size(), 3);
    QCOMPARE(EnabledStates(harness.Form), idle);
    QVERIFY(!harness.Form.JvWaitingGradient1->isVisibleTo(&harness.Form));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!harness.Form.BuildCommand().Busy());
    QVERIFY(!harness.Form.BuildCommand().Running());
    QVERIFY(!QFileInfo::exists(harness.Form.BuildCommand().BuildFolder()));

    // The next build runs as ever.
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;
    harness.Form.BitBtn4->click();
    QCOMPARE(harness.Form.BuildCommand().SavedPath(), chosen);
    QCOMPARE(harness.Boxes.size(), 1);
}

void TBuildThroughWindowTest::quitDuringTheWait_data()
{
    QTest::addColumn<bool>("posted");
    QTest::newRow("posted into the wait") << true;
    QTest::newRow("before the wait") << false;
}

// The application is told to quit while the window waits for a worker (the archive build,
// then the save): the nested loop must not give up the wait, and the command ends whole.
void TBuildThroughWindowTest::quitDuringTheWait()
{
    QFETCH(bool, posted);
    TForm1Harness harness;
    FillWindow(harness);
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;
    int quits = 0;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once each time the busy bar shows: for the build, then for the save.
        const bool shown = harness.Form.JvWaitingGradient1->Active();
        if (shown && quits == 0 && harness.Dialogs.size() == 3)
            ++quits;
        else if (shown && quits == 1 && harness.Dialogs.size() == 4)
            ++quits;
        else
            return;
        if (posted)
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        else
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, &harness.Form, [&] {
        watch.start();
        harness.Form.BitBtn4->click();
        watch.stop();
        QCoreApplication::exit(0);
    });
    // Returns once the command has ended and the last exit has been handled.
    QCoreApplication::exec();

    QVERIFY(quits >= 1);
    QCOMPARE(harness.Form.BuildCommand().SavedPath(), chosen);
    QCOMPARE(harness.Revealed, QStringList{chosen});
    QCOMPARE(harness.BoxTexts(), QStringList());
    QVERIFY(!harness.Form.BuildCommand().Running());
    QVERIFY(!QFileInfo::exists(harness.Form.BuildCommand().BuildFolder()));
    QVERIFY(harness.Form.BitBtn4->isEnabled());
}

void TBuildThroughWindowTest::menuItemsDuringBuild()
{
    TForm1Harness harness;
    FillWindow(harness);
    harness.DialogAnswers << dir_->filePath(QStringLiteral("package.zip"));
    QList<TMoment> atBoxes;
    harness.WhileBoxShown = [&](const TShownBox&) { atBoxes << Observe(harness.Form); };
    QTimer::singleShot(0, &harness.Form, [&] {
        harness.Form.N1->trigger();
        harness.Form.N2->trigger();
    });
    harness.Form.BitBtn4->click();

    const QString notImplemented = QStringLiteral("Функция не реализована!");
    QCOMPARE(harness.BoxTexts(), (QStringList{notImplemented, notImplemented}));
    for (const TShownBox& box : harness.Boxes) {
        QCOMPARE(box.Icon, QMessageBox::NoIcon);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(atBoxes.size(), 2);
    for (const TMoment& moment : atBoxes) {
        QVERIFY(moment.Running);
        QVERIFY(moment.BusyBarVisible);
        QCOMPARE(moment.Enabled.value("BitBtn4"), false);
        QCOMPARE(moment.Enabled.value("action N1"), true);
        QCOMPARE(moment.Enabled.value("action N2"), true);
    }
    // The build went on undisturbed.
    QVERIFY(QFileInfo::exists(dir_->filePath(QStringLiteral("package.zip"))));

    // And outside a build.
    harness.Form.N2->trigger();
    QCOMPARE(harness.BoxTexts().size(), 3);
    QCOMPARE(harness.BoxTexts().constLast(), notImplemented);
}

void TBuildThroughWindowTest::progressBesideTheBar()
{
    TForm1Harness harness;
    FillWindow(harness);
    harness.DialogAnswers << dir_->filePath(QStringLiteral("package.zip"));
    const QStringList names{QFileInfo(scan_).fileName(), QFileInfo(requests_[0]).fileName(),
                            QFileInfo(requests_[1]).fileName(), QStringLiteral("FileList.xml")};
    QStringList seen; // "percent|name" while the worker ran
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &harness.Form, [&] {
        const QLabel& label = *harness.Form.Label2;
        if (harness.Form.JvWaitingGradient1->Active() && !label.text().isEmpty()) {
            QVERIFY(label.isVisibleTo(&harness.Form));
            const auto match = QRegularExpression(QStringLiteral("^(\\d{1,3}) % — (.+)$")).match(label.text());
            QVERIFY2(match.hasMatch(), qPrintable(label.text()));
            // The progress bar that a screen reader reads tells the same percentage.
            QCOMPARE(harness.Form.JvWaitingGradient1->value(), match.captured(1).toInt());
            // The whole name is the tooltip; the label may shorten it in the middle.
            QVERIFY2(names.contains(label.toolTip()), qPrintable(label.toolTip()));
            QVERIFY(match.captured(2) == label.toolTip() || match.captured(2).contains(QChar(0x2026)));
            seen << match.captured(1) + QLatin1Char('|') + label.toolTip();
        }
    });
    sampler.start(5);
    harness.Form.BitBtn4->click();
    sampler.stop();

    QVERIFY2(seen.size() >= 2, qPrintable(seen.join(QLatin1Char(' '))));
    // The overall percentage never goes back.
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i].section(QLatin1Char('|'), 0, 0).toInt() >= seen[i - 1].section(QLatin1Char('|'), 0, 0).toInt(),
                 qPrintable(seen.join(QLatin1Char(' '))));
    // The big request file is the one the worker spends its time on.
    QVERIFY(seen.join(QLatin1Char(' ')).contains(QStringLiteral("|a.xls")));
    QVERIFY(!harness.Form.Label2->isVisibleTo(&harness.Form));
    QCOMPARE(harness.Form.Label2->text(), QString());
    QVERIFY(QFileInfo::exists(dir_->filePath(QStringLiteral("package.zip"))));
}

void TBuildThroughWindowTest::cancelDuringBuild_data()
{
    QTest::addColumn<bool>("byClosing"); // else by Escape
    QTest::addColumn<int>("answer");     // the question's button; NoButton: the box closed
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("Escape, Yes") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("Escape, No") << false << int(QMessageBox::No) << false;
    QTest::newRow("Escape, box closed") << false << int(QMessageBox::NoButton) << false;
    QTest::newRow("close, Yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("close, No") << true << int(QMessageBox::No) << false;
}

void TBuildThroughWindowTest::cancelDuringBuild()
{
    QFETCH(bool, byClosing);
    QFETCH(int, answer);
    QFETCH(bool, cancelled);

    TForm1Harness harness;
    auto& form = harness.Form;
    FillWindow(harness);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QMap<QString, bool> idle = EnabledStates(form);
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;
    if (answer != QMessageBox::NoButton)
        harness.BoxAnswers << QMessageBox::StandardButton(answer);
    TMoment atQuestion;
    harness.WhileBoxShown = [&](const TShownBox&) { atQuestion = Observe(form); };
    bool closed = true;
    QTimer::singleShot(0, &form, [&] {
        if (byClosing)
            closed = form.close();
        else
            QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    });
    form.BitBtn4->click();

    // One question, asked while the worker ran.
    QCOMPARE(harness.Boxes.size(), 1);
    const TShownBox& question = harness.Boxes.constFirst();
    QCOMPARE(question.Text, QStringLiteral("Прервать формирование пакета?"));
    QCOMPARE(question.Icon, QMessageBox::Question);
    QCOMPARE(question.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.ButtonTexts, (QStringList{"&Да", "&Нет"}));
    QCOMPARE(question.DefaultButton, QMessageBox::Yes);
    QCOMPARE(question.Title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(atQuestion.Running);
    QVERIFY(atQuestion.BusyBarVisible);
    if (byClosing)
        QVERIFY(!closed);

    // A cancelled build offers no save dialog and shows no error; one not cancelled ends as usual.
    QCOMPARE(harness.Dialogs.size(), cancelled ? 3 : 4);
    QCOMPARE(QFileInfo::exists(chosen), !cancelled);
    QCOMPARE(form.BuildCommand().SavedPath(), cancelled ? QString() : chosen);
    QCOMPARE(form.BuildCommand().CancelRequested(), cancelled);
    // Cleaned up as after any build.
    QVERIFY(!QFileInfo::exists(form.BuildCommand().BuildFolder()));
    QCOMPARE(EnabledStates(form), idle);
    QVERIFY(!form.JvWaitingGradient1->isVisibleTo(&form));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The window closes when closing was asked and the build cancelled; else it stays.
    if (byClosing && cancelled)
        QTRY_VERIFY(!form.isVisible());
    else
        QVERIFY(form.isVisible());
    QTest::qWait(50);
    QCOMPARE(form.isVisible(), !(byClosing && cancelled));
}

void TBuildThroughWindowTest::escapeWhenIdle()
{
    TForm1Harness harness;
    harness.Form.show();
    harness.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&harness.Form));
    QTest::keyClick(harness.Form.windowHandle(), Qt::Key_Escape);
    QVERIFY(harness.Form.close());
    QCOMPARE(harness.Boxes.size(), 0);
}

void TBuildThroughWindowTest::errorBoxFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "Stream read error" << "Stream read error.";
    QTest::newRow("Cyrillic letter") << "Ошибка записи" << "Ошибка записи.";
    QTest::newRow("digit") << "System error #28" << "System error #28.";
    QTest::newRow("quote") << "Cannot open file \"a\"" << "Cannot open file \"a\"";
    QTest::newRow("slash sorts after '.'") << "folder/" << "folder/.";
    QTest::newRow("exclamation mark") << "Нет файлов заявок!" << "Нет файлов заявок!";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("hyphen") << "a -" << "a -";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("closing parenthesis") << "(a)" << "(a)";
    QTest::newRow("space") << "a " << "a ";
    QTest::newRow("empty") << "" << "";
}

void TBuildThroughWindowTest::errorBoxFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    TForm1Harness harness;
    harness.Form.ShowError(message);
    harness.Form.ShowMessage(message);
    QCOMPARE(harness.Boxes.size(), 2);
    QCOMPARE(harness.Boxes[0].Text, shown);
    QCOMPARE(harness.Boxes[0].Icon, QMessageBox::Critical);
    // A plain notice shows its text as it stands.
    QCOMPARE(harness.Boxes[1].Text, message);
    QCOMPARE(harness.Boxes[1].Icon, QMessageBox::NoIcon);
    for (const TShownBox& box : harness.Boxes)
        QCOMPARE(box.Title, QStringLiteral("app_build_tests"));
}

QTEST_MAIN(TBuildThroughWindowTest)
#include "BuildThroughWindowTest.moc"
