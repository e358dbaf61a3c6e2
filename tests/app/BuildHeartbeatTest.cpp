// The window keeps answering during the build of a 1 GiB scan: a heartbeat timer on the
// window's thread never waits more than 100 ms between two beats, from the press of the build
// button to the end of the command, and the busy bar, the progress text and Escape work from
// the first moment. Labelled long: it moves a GiB.
#include "Form1Harness.h"
#include "PlainBeat.h"

#include "app/WaitingGradient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using zpack::test::TForm1Harness;

namespace {

constexpr qint64 kScanSize = qint64(1) << 30;
constexpr int kBeatMs = 10;
constexpr qint64 kMaxGapMs = 100;

class TBuildHeartbeatTest : public QObject {
    Q_OBJECT

private slots:
    void windowAnswersDuringTheBuildOfALargeScan();
};

void TBuildHeartbeatTest::windowAnswersDuringTheBuildOfALargeScan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Mostly a hole: read at memory speed and deflated fast, so the test costs seconds, while
    // reading and hashing it on the window's thread would stop the beat for far longer.
    const QString scan = dir.filePath(QStringLiteral("скан.pdf"));
    {
        QFile file(scan);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray("%PDF-1.4\n")) > 0);
        QVERIFY(file.resize(kScanSize));
    }
    const QString request = dir.filePath(QStringLiteral("a.xls"));
    QVERIFY(zpack::test::WriteWorkbook(request, QByteArray("request")));

    TForm1Harness harness;
    zpack::TForm1& form = harness.Form;
    harness.AttachScan(scan);
    harness.AddRequest(request);
    const QString chosen = dir.filePath(QStringLiteral("package.zip"));
    harness.DialogAnswers << chosen;
    // Escape asks the question during the build; the answer No lets it go on.
    harness.BoxAnswers << QMessageBox::No;

    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 maxGap = 0;
    qint64 maxGapAt = 0;
    QString maxGapPhase;
    int beats = 0;
    bool busyAtFirstBeat = false;
    QStringList progressSeen;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kBeatMs);
    QObject::connect(&heartbeat, &QTimer::timeout, &form, [&] {
        const qint64 now = clock.elapsed();
        if (last < 0)
            busyAtFirstBeat = form.JvWaitingGradient1->Active();
        else if (now - last > maxGap) {
            maxGap = now - last;
            maxGapAt = now;
            maxGapPhase = form.JvWaitingGradient1->Active() ? form.Label2->text() : QStringLiteral("not building");
        }
        last = now;
        ++beats;
        if (!form.Label2->text().isEmpty() && !progressSeen.contains(form.Label2->toolTip()))
            progressSeen << form.Label2->toolTip();
        if (beats == 20)
            QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    });
    zpack::test::TPlainBeat control(kBeatMs);
    clock.start();
    heartbeat.start();
    form.BitBtn4->click();
    const qint64 took = clock.elapsed();
    heartbeat.stop();
    const qint64 controlMaxGap = control.Stop();

    QCOMPARE(form.BuildCommand().SavedPath(), chosen);
    QVERIFY(QFileInfo(chosen).size() > 0);
    QVERIFY2(busyAtFirstBeat, "the busy bar was not running at the first beat");
    QVERIFY2(progressSeen.contains(QFileInfo(scan).fileName()), qPrintable(progressSeen.join(QLatin1Char(' '))));
    QCOMPARE(harness.BoxTexts(), QStringList { QStringLiteral("Прервать формирование пакета?") });
    qInfo("build of %lld bytes: %lld ms, %d beats, longest gap %lld ms, ending at %lld ms (%s); longest gap of "
          "the plain thread %lld ms",
        kScanSize, took, beats, maxGap, maxGapAt, qPrintable(maxGapPhase), controlMaxGap);
    QVERIFY2(beats >= took / kMaxGapMs, qPrintable(QStringLiteral("%1 beats in %2 ms").arg(beats).arg(took)));
    const qint64 allowed = control.AllowedGap(kMaxGapMs);
    QVERIFY2(maxGap <= allowed,
        qPrintable(QStringLiteral("a gap of %1 ms between two beats (allowed %2 ms)").arg(maxGap).arg(allowed)));
}

} // namespace

QTEST_MAIN(TBuildHeartbeatTest)
#include "BuildHeartbeatTest.moc"
