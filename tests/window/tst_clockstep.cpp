// The period on the real window across a step of the wall clock and a change
// to daylight saving time: the time between two starts is the time that
// passed; and a recording played at its pace across such a step. Run under
// libfaketime, which moves the wall clock as the file named by
// FAKETIME_TIMESTAMP_FILE says and leaves the monotonic one alone.

#include "core/recording/RecordingIndex.h"
#include "core/system/SteadyClock.h"
#include "line/recording/RecordingPlayer.h"
#include "tests/support/WindowChecks.h"

#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// The wall clock, as the window would read it for a time of day.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/// The offset libfaketime adds to the wall clock from now on.
void SetWallOffset(const char* file, double seconds) {
    std::ofstream(file) << (seconds < 0 ? "" : "+") << std::fixed << seconds << "\n";
}

} // namespace

class TestClockStep : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();
    void periodIsTheTimeThatPassed_data();
    void periodIsTheTimeThatPassed();
    void recordingPlayedAtItsPace_data();
    void recordingPlayedAtItsPace();
};

void TestClockStep::cleanup() {
    if (const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE")) std::remove(file);
}

void TestClockStep::periodIsTheTimeThatPassed_data() {
    QTest::addColumn<double>("stepAt");  // the wall clock's step between the two starts
    QTest::addColumn<double>("shiftTo"); // where the wall clock stands at the first start; 0 now
    QTest::addColumn<QString>("zone");   // TZ during the row, empty for as it is
    QTest::newRow("clock stepped forward an hour") << 3600.0 << 0.0 << "";
    QTest::newRow("clock stepped back two hours") << -7200.0 << 0.0 << "";
    // 2026-03-29 01:00:00 UTC: 02:00 in Central Europe turns into 03:00.
    QTest::newRow("into daylight saving time")
        << 0.0 << 1774746000.0 - 0.5 << "CET-1CEST,M3.5.0,M10.5.0/3";
}

void TestClockStep::periodIsTheTimeThatPassed() {
    QFETCH(double, stepAt);
    QFETCH(double, shiftTo);
    QFETCH(QString, zone);
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    if (!file || !std::getenv("LD_PRELOAD"))
        QSKIP("not run under libfaketime (scripts/deps.sh installs it)");
    const QByteArray oldZone = qgetenv("TZ");
    if (!zone.isEmpty()) qputenv("TZ", zone.toUtf8());
    tzset();

    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const double real = WallSeconds();
    const double offset = shiftTo == 0 ? 0 : shiftTo - real;
    SetWallOffset(file, offset);
    // libfaketime is at work: the wall clock stands where it was set.
    QVERIFY2(std::abs(WallSeconds() - (real + offset)) < 5, "the wall clock did not move");

    const Bytes first = RandomPixels(FramePixels, 1), second = RandomPixels(FramePixels, 2);
    pty.Write(Framed(first));
    QTRY_VERIFY(ShowsFrame(form, first));
    QTest::qWait(300);
    if (stepAt != 0) {
        const double before = WallSeconds();
        SetWallOffset(file, offset + stepAt);
        QVERIFY2(std::abs(WallSeconds() - before - stepAt) < 5, "the wall clock did not step");
    }
    QTest::qWait(600);
    pty.Write(Framed(second));
    QTRY_VERIFY(ShowsFrame(form, second));

    bool isNumber = false;
    const double period =
        form.findChild<QLabel*>("Label1")->text().replace(',', '.').toDouble(&isNumber);
    QVERIFY2(isNumber, qPrintable(form.findChild<QLabel*>("Label1")->text()));
    // About 0.9 s passed; a loaded machine may take longer, never an hour.
    QVERIFY2(period >= 0.85 && period < 60, qPrintable(form.findChild<QLabel*>("Label1")->text()));

    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
}

void TestClockStep::recordingPlayedAtItsPace_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("stepAt"); // the wall clock's step as playing begins; 0 none
    QTest::newRow("1x, the clock stepped forward an hour") << 1.0 << 3600.0;
    QTest::newRow("at half speed") << 0.5 << 0.0;
}

void TestClockStep::recordingPlayedAtItsPace() {
    QFETCH(double, speed);
    QFETCH(double, stepAt);
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    if (stepAt != 0 && (!file || !std::getenv("LD_PRELOAD")))
        QSKIP("not run under libfaketime (scripts/deps.sh installs it)");
    // Three reads of ten bytes each.
    const double times[] = {0, 0.25, 1};
    QTemporaryDir dir;
    const std::string path = dir.filePath("line.rec").toStdString();
    std::ofstream(path) << std::string(30, '\x55');
    std::ofstream(IndexPathOf(path)) << IndexHeader(0) << "0 0\n10 0.25\n20 1\n";
    DecoderState decoder;
    RecordingPlayer player(path, 115200, decoder);
    std::size_t played = 0;
    std::vector<double> arrived; // when each read was whole
    const double began = SteadySeconds();
    player.SetSpeed(speed);
    QObject::connect(&player, &LineSource::BytesWaiting, [&] {
        played += player.Input().Bytes.size();
        while (arrived.size() < played / 10)
            arrived.push_back(SteadySeconds() - began);
    });
    player.Play();
    if (stepAt != 0) {
        const double before = WallSeconds();
        SetWallOffset(file, stepAt);
        QVERIFY2(std::abs(WallSeconds() - before - stepAt) < 5, "the wall clock did not step");
    }
    QTRY_COMPARE(played, std::size_t(30));
    // No read before its time, by the time that passed; a loaded machine may be later.
    for (std::size_t read = 0; read < arrived.size(); ++read)
        QVERIFY2(arrived[read] >= times[read] / speed,
                 qPrintable(QString("read %1 played %2 s after the start, due at %3 s")
                                .arg(read)
                                .arg(arrived[read])
                                .arg(times[read] / speed)));
}

QTEST_MAIN(TestClockStep)
#include "tst_clockstep.moc"
