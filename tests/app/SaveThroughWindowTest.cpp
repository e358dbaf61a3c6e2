// The copy of the package to the chosen path, as the window lives it: the event loop keeps
// beating while a slow copy runs (each kernel copy and flush made slow through the system call
// seam, on the thread that makes them), the busy bar, the wait pointer and the disabled commands
// during it, and Escape or closing the window during it.
#include "Form1Harness.h"
#include "PlainBeat.h"

#include "app/WaitingGradient.h"
#include "platform/posix/SysCalls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using zpack::RealSysCalls;
using zpack::SysCalls;
using zpack::TSysCallsOverride;
using zpack::test::TForm1Harness;
using zpack::test::TShownBox;

namespace {

constexpr int kBeatMs = 10;
constexpr qint64 kMaxGapMs = 100;
// Each kernel copy and each flush of the save takes this long, and a copy moves at most
// kSlowCopyBytes: a copy on the window's thread would stop its beat for over a second.
constexpr int kSlowCallMs = 150;
constexpr size_t kSlowCopyBytes = 64 * 1024;

// What the seam's calls share with the test; they run on the save's thread.
struct TSlowSave {
    std::atomic_int Copies = 0;
    std::atomic_int Flushes = 0;
    std::atomic_bool InSlowCall = false;
    // Runs on the save's thread at its first copy call, before the copy is made.
    std::function<void()> AtFirstCopy;
};
TSlowSave* gSave = nullptr;

void SlowDown()
{
    gSave->InSlowCall = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowCallMs));
    gSave->InSlowCall = false;
}

ssize_t SlowCopy(int in, off64_t* offsetIn, int out, off64_t* offsetOut, size_t count, unsigned flags)
{
    if (gSave->Copies++ == 0 && gSave->AtFirstCopy)
        gSave->AtFirstCopy();
    SlowDown();
    return RealSysCalls().copy_file_range(in, offsetIn, out, offsetOut, std::min(count, kSlowCopyBytes), flags);
}

// Between two file systems the kernel copy is refused (EXDEV) and the save writes: its writes
// into the chosen folder (under /dev/shm) are the copy then.
ssize_t SlowWrite(int fd, const void* buffer, size_t count)
{
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
    if (path.rfind("/dev/shm/", 0) != 0)
        return RealSysCalls().write(fd, buffer, count);
    if (gSave->Copies++ == 0 && gSave->AtFirstCopy)
        gSave->AtFirstCopy();
    SlowDown();
    return RealSysCalls().write(fd, buffer, std::min(count, kSlowCopyBytes));
}

int SlowFsync(int fd)
{
    ++gSave->Flushes;
    SlowDown();
    return RealSysCalls().fsync(fd);
}

// Makes the save slow for the life of the object.
class TSlowSaveSeam {
public:
    explicit TSlowSaveSeam(TSlowSave& save)
    {
        gSave = &save;
        SysCalls().copy_file_range = SlowCopy;
        SysCalls().write = SlowWrite;
        SysCalls().fsync = SlowFsync;
    }
    ~TSlowSaveSeam() { gSave = nullptr; }

private:
    TSysCallsOverride restore_;
};

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The window's state while the copy runs.
struct TCopyMoment {
    bool Taken = false;
    bool Running = false;
    bool BusyBarActive = false;
    bool WaitPointer = false;
    bool CommandsEnabled = true;
};

TCopyMoment Observe(const zpack::TForm1& form)
{
    const QCursor* pointer = QGuiApplication::overrideCursor();
    return TCopyMoment{true, form.BuildCommand().Running(), form.JvWaitingGradient1->Active(),
                       pointer != nullptr && pointer->shape() == Qt::WaitCursor,
                       form.BitBtn1->isEnabled() || form.BitBtn2->isEnabled() || form.BitBtn3->isEnabled() ||
                           form.BitBtn4->isEnabled()};
}

} // namespace

class TSaveThroughWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowAnswersDuringASlowCopy();
    void stopDuringTheCopy_data();
    void stopDuringTheCopy();

private:
    void FillWindow(TForm1Harness& harness);

    QTemporaryDir sources_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString scan_;
    QString request_;
};

void TSaveThroughWindowTest::initTestCase()
{
    QVERIFY(sources_.isValid());
    scan_ = sources_.filePath(QStringLiteral("скан.pdf"));
    request_ = sources_.filePath(QStringLiteral("a.xls"));
    // Bytes deflate cannot shrink: the package is about as big, and its copy takes several
    // slow calls.
    QByteArray scan(400 * 1024, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(scan.data()), scan.size() / 4);
    WriteBytes(scan_, scan);
    QVERIFY(zpack::test::WriteWorkbook(request_, QByteArray("request")));
}

void TSaveThroughWindowTest::init()
{
    // On another file system than the build's private folder: the package is copied there,
    // where on the same one it would be renamed into place.
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zpack-save-XXXXXX"));
    QVERIFY(dir_->isValid());
}

void TSaveThroughWindowTest::FillWindow(TForm1Harness& harness)
{
    harness.AttachScan(scan_);
    harness.AddRequest(request_);
    harness.Form.show();
    harness.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&harness.Form));
}

void TSaveThroughWindowTest::windowAnswersDuringASlowCopy()
{
    TForm1Harness harness;
    zpack::TForm1& form = harness.Form;
    FillWindow(harness);
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 maxGap = 0;
    int beats = 0;
    int beatsInSlowCalls = 0;
    TCopyMoment duringCopy;
    TSlowSave save;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kBeatMs);
    QObject::connect(&heartbeat, &QTimer::timeout, &form, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            maxGap = std::max(maxGap, now - last);
        last = now;
        ++beats;
        if (save.InSlowCall) {
            ++beatsInSlowCalls;
            if (!duringCopy.Taken)
                duringCopy = Observe(form);
        }
    });
    zpack::test::TPlainBeat control(kBeatMs);
    {
        const TSlowSaveSeam seam(save);
        clock.start();
        heartbeat.start();
        form.BitBtn4->click();
        heartbeat.stop();
    }
    const qint64 took = clock.elapsed();
    const qint64 controlMaxGap = control.Stop();

    QCOMPARE(form.BuildCommand().SavedPath(), chosen);
    QCOMPARE(harness.Revealed, QStringList{chosen});
    QCOMPARE(harness.BoxTexts(), QStringList());
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), chosen});
    QVERIFY(unzip.waitForFinished(60000));
    QVERIFY2(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0,
             unzip.readAllStandardOutput().constData());
    // The copy was slow: several slow copies, then the flush of the copy and the commit's.
    QVERIFY2(save.Copies >= 5, qPrintable(QString::number(save.Copies)));
    QVERIFY2(save.Flushes >= 2, qPrintable(QString::number(save.Flushes)));
    // The window kept beating while the save's calls slept, showing the copy as it shows a build.
    QVERIFY2(beatsInSlowCalls >= (save.Copies + save.Flushes) * kSlowCallMs / kMaxGapMs,
             qPrintable(QStringLiteral("%1 beats during the slow calls").arg(beatsInSlowCalls)));
    QVERIFY(duringCopy.Taken);
    QVERIFY(duringCopy.Running);
    QVERIFY(duringCopy.BusyBarActive);
    QVERIFY(duringCopy.WaitPointer);
    QVERIFY(!duringCopy.CommandsEnabled);
    qInfo("save of %lld bytes in %d copies and %d flushes of %d ms: %lld ms, %d beats, longest gap %lld ms; "
          "longest gap of the plain thread %lld ms",
          QFileInfo(chosen).size(), int(save.Copies), int(save.Flushes), kSlowCallMs, took, beats, maxGap,
          controlMaxGap);
    const qint64 allowed = control.AllowedGap(kMaxGapMs);
    QVERIFY2(maxGap <= allowed,
             qPrintable(QStringLiteral("a gap of %1 ms between two beats (allowed %2 ms)").arg(maxGap).arg(allowed)));
    // Idle again.
    QVERIFY(form.BitBtn4->isEnabled());
    QVERIFY(!form.JvWaitingGradient1->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TSaveThroughWindowTest::stopDuringTheCopy_data()
{
    QTest::addColumn<bool>("byClosing"); // else by Escape
    QTest::addColumn<int>("answer");     // the question's button
    QTest::addColumn<bool>("stopped");

    QTest::newRow("Escape, Yes") << false << int(QMessageBox::Yes) << true;
    QTest::newRow("Escape, No") << false << int(QMessageBox::No) << false;
    QTest::newRow("close, Yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("close, No") << true << int(QMessageBox::No) << false;
}

void TSaveThroughWindowTest::stopDuringTheCopy()
{
    QFETCH(bool, byClosing);
    QFETCH(int, answer);
    QFETCH(bool, stopped);

    TForm1Harness harness;
    zpack::TForm1& form = harness.Form;
    FillWindow(harness);
    const QString chosen = dir_->filePath(QStringLiteral("package.zip"));
    const QByteArray older("an older package");
    WriteBytes(chosen, older);
    harness.DialogAnswers << chosen;
    harness.BoxAnswers << QMessageBox::StandardButton(answer);

    // At its first copy the save asks the window for Escape or closing, and goes on once the
    // question has been answered, so the question always comes while the copy runs.
    std::atomic_bool answered = false;
    TCopyMoment atQuestion;
    bool copyingAtQuestion = false;
    harness.WhileBoxShown = [&](const TShownBox&) {
        atQuestion = Observe(form);
        copyingAtQuestion = gSave != nullptr && gSave->Copies > 0;
    };
    const auto answerBox = form.OnExecuteMessageBox;
    form.OnExecuteMessageBox = [&](QMessageBox& box) {
        answerBox(box);
        answered = true;
    };
    bool closed = true;
    TSlowSave save;
    save.AtFirstCopy = [&] {
        QMetaObject::invokeMethod(
            &form,
            [&] {
                if (byClosing)
                    closed = form.close();
                else
                    QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (!answered && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    {
        const TSlowSaveSeam seam(save);
        form.BitBtn4->click();
    }

    // One question, asked while the copy ran, with the window showing it as a build.
    QCOMPARE(harness.BoxTexts(), QStringList{QStringLiteral("Прервать формирование пакета?")});
    QCOMPARE(harness.Boxes.constFirst().Icon, QMessageBox::Question);
    QVERIFY(copyingAtQuestion);
    QVERIFY(atQuestion.Running);
    QVERIFY(atQuestion.BusyBarActive);
    QVERIFY(atQuestion.WaitPointer);
    QVERIFY(!atQuestion.CommandsEnabled);
    if (byClosing)
        QVERIFY(!closed);

    // Stopped: the chosen path as it was, nothing beside it, nothing shown or revealed.
    // Not stopped: saved and revealed as ever.
    QCOMPARE(form.BuildCommand().CancelRequested(), stopped);
    QCOMPARE(form.BuildCommand().SavedPath(), stopped ? QString() : chosen);
    QCOMPARE(harness.Revealed, stopped ? QStringList() : QStringList{chosen});
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("package.zip")});
    if (stopped)
        QCOMPARE(ReadBytes(chosen), older);
    else
        QVERIFY(ReadBytes(chosen).startsWith("PK\x03\x04"));
    // Cleaned up as after any build.
    QVERIFY(!QFileInfo::exists(form.BuildCommand().BuildFolder()));
    QVERIFY(form.BitBtn4->isEnabled());
    QVERIFY(!form.JvWaitingGradient1->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The window closes when closing was asked and the save stopped; else it stays.
    if (byClosing && stopped)
        QTRY_VERIFY(!form.isVisible());
    QTest::qWait(50);
    QCOMPARE(form.isVisible(), !(byClosing && stopped));
}

QTEST_MAIN(TSaveThroughWindowTest)
#include "SaveThroughWindowTest.moc"
