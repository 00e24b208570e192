// The line's state as the title tells it, from what the port reports, with
// a short quiet time.

#include "line/LineWatch.h"
#include "window/WindowTitle.h"

#include <QtTest>

using State = LineWatch::State;
using PortState = SerialPort::State;
using namespace std::chrono_literals;

class TestLineWatch : public QObject {
    Q_OBJECT
  private slots:
    void statesFromWhatArrives();
    void picturesKeepItQuiet();
    void aNewLineStartsAfresh();
    void waitsFromTheLineSpeed_data();
    void waitsFromTheLineSpeed();
    void waitsFromTheLongestOfThreePeriods();
    void learnsASlowCamera_data();
    void learnsASlowCamera();
    void titles_data();
    void titles();
};

void TestLineWatch::statesFromWhatArrives() {
    LineWatch watch(300ms);
    watch.Opened();
    QCOMPARE(watch.Current(), State::Pictures);
    QTRY_COMPARE(watch.Current(), State::Silent);
    // Bytes after the silence get their chance to make a picture, and the
    // silence is said until they make one or the chance is over...
    watch.Read(500, false);
    QCOMPARE(watch.Current(), State::Silent);
    // ...and still bytes, no picture: the speed may be wrong.
    QElapsedTimer sending;
    sending.start();
    while (watch.Current() == State::Silent && sending.elapsed() < 5000) {
        QTest::qWait(100);
        watch.Read(500, false);
    }
    QCOMPARE(watch.Current(), State::NoPictures);
    QElapsedTimer said; // within the last wait of the loop
    said.start();
    QVERIFY(sending.elapsed() >=
            std::chrono::ceil<std::chrono::milliseconds>(watch.PictureWait()).count());
    watch.Read(500, false);
    QTest::qWait(150);
    QCOMPARE(watch.Current(), State::NoPictures);
    // Nothing at all any more, said once the verdict before has stood its second.
    QTRY_COMPARE(watch.Current(), State::Silent);
    QVERIFY(said.elapsed() >= LineWatch::ShortestVerdict.count() - 100);
    watch.Read(6914, true);
    QCOMPARE(watch.Current(), State::Pictures);
    // No line watched (away, or none open): nothing is judged.
    QSignalSpy changed(&watch, &LineWatch::Changed);
    watch.Stopped();
    watch.Read(10, false); // what a line that is away cannot bring
    QTest::qWait(400);
    QCOMPARE(changed.count(), 0);
    watch.Opened();
    QCOMPARE(watch.Current(), State::Pictures);
    QCOMPARE(changed.count(), 1);
    watch.Stopped();
    QTest::qWait(400);
    QCOMPARE(changed.count(), 1);
}

void TestLineWatch::picturesKeepItQuiet() {
    LineWatch watch;
    QSignalSpy changed(&watch, &LineWatch::Changed);
    watch.Opened();
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(40);
        watch.Read(3000, false);
        watch.Read(3914, true);
    }
    QCOMPARE(changed.count(), 1); // to Pictures at the open, and no other
}

void TestLineWatch::aNewLineStartsAfresh() {
    // Bytes of the old line that made no picture are not held against the
    // new one: silent, it is silent, not "no pictures".
    LineWatch watch(300ms);
    watch.Opened();
    watch.Read(500, false);
    watch.Stopped();
    QSignalSpy changed(&watch, &LineWatch::Changed);
    watch.Opened();
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(changed[1][0].value<State>(), State::Silent);
}

void TestLineWatch::waitsFromTheLineSpeed_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("pictureWaitMs"); // before any frame came
    // Two frames' time and a half at the line's speed, never less than the quiet time.
    QTest::newRow("115200") << 115200 << 2000;
    QTest::newRow("19200") << 19200 << 9003;
    QTest::newRow("9600") << 9600 << 18006;
    QTest::newRow("300, at the longest wait") << 300 << 30000;
}

void TestLineWatch::waitsFromTheLineSpeed() {
    QFETCH(int, baud);
    QFETCH(int, pictureWaitMs);
    LineWatch watch;
    watch.Opened(baud);
    QCOMPARE(std::chrono::ceil<std::chrono::milliseconds>(watch.PictureWait()).count(),
             pictureWaitMs);
    // Nothing at all is silence after the quiet time, at any speed.
    QCOMPARE(watch.SilenceWait(), LineWatch::QuietTime);
}

void TestLineWatch::waitsFromTheLongestOfThreePeriods() {
    // A fast line, so the frame's own time on it counts for little.
    LineWatch watch(500ms);
    watch.Opened(4000000);
    watch.Read(6914, true);
    // A long period, then two short ones: the long one is one of the last three.
    for (int gap : {300, 50, 50}) {
        QTest::qWait(gap);
        watch.Read(6914, true);
    }
    QVERIFY2(
        watch.PictureWait() >= LineWatch::PeriodsWaited * 300ms,
        qPrintable(QString("%1 ms").arg(
            std::chrono::duration_cast<std::chrono::milliseconds>(watch.PictureWait()).count())));
}

void TestLineWatch::learnsASlowCamera_data() {
    QTest::addColumn<QList<int>>("gapsMs"); // between whole frames
    QTest::addColumn<bool>("learnt");       // the last long gap is the camera's period
    // Each gap over twice the wait after one frame (twice the quiet time).
    QTest::newRow("slower than any wait, twice") << QList<int>{500, 500} << true;
    QTest::newRow("slower than any wait, a little unsteady") << QList<int>{500, 400} << true;
    QTest::newRow("an outage, once") << QList<int>{50, 50, 500, 50} << false;
    QTest::newRow("two outages of other lengths") << QList<int>{500, 1200} << false;
}

void TestLineWatch::learnsASlowCamera() {
    QFETCH(QList<int>, gapsMs);
    QFETCH(bool, learnt);
    LineWatch watch(100ms);
    watch.Opened(4000000);
    watch.Read(6914, true);
    for (int gap : gapsMs) {
        QTest::qWait(gap);
        watch.Read(6914, true);
    }
    const auto silenceMs = std::chrono::ceil<std::chrono::milliseconds>(watch.SilenceWait());
    // Learnt, the silence waits for three of its periods; not, the outage
    // is not taken for the camera's pace.
    if (learnt)
        QVERIFY2(silenceMs >= LineWatch::PeriodsWaited * 350ms,
                 qPrintable(QString("%1 ms").arg(silenceMs.count())));
    else
        QVERIFY2(silenceMs < 500ms, qPrintable(QString("%1 ms").arg(silenceMs.count())));
}

void TestLineWatch::titles_data() {
    QTest::addColumn<PortState>("port");
    QTest::addColumn<State>("arriving");
    QTest::addColumn<QString>("reader"); ///< another program seen reading beside us
    QTest::addColumn<QString>("title");
    QTest::newRow("pictures") << PortState::Watching << State::Pictures << ""
                              << "Form1";
    QTest::newRow("pictures, paused") << PortState::Paused << State::Pictures << ""
                                      << "Form1";
    QTest::newRow("silent") << PortState::Watching << State::Silent << ""
                            << "Form1 \u2014 nothing from /dev/ttyUSB0";
    QTest::newRow("no pictures")
        << PortState::Watching << State::NoPictures << ""
        << "Form1 \u2014 no pictures in what /dev/ttyUSB0 sends (is the speed right?)";
    // Another reader is the cause, not the speed.
    QTest::newRow("no pictures, another reader")
        << PortState::Watching << State::NoPictures << "minicom (pid 4725)"
        << "Form1 \u2014 minicom (pid 4725) reads /dev/ttyUSB0 too";
    QTest::newRow("silent, another reader")
        << PortState::Watching << State::Silent << "minicom (pid 4725)"
        << "Form1 \u2014 minicom (pid 4725) reads /dev/ttyUSB0 too";
    QTest::newRow("pictures, another reader")
        << PortState::Watching << State::Pictures << "minicom (pid 4725)"
        << "Form1";
    // The port's state goes before what last arrived on it.
    QTest::newRow("gone") << PortState::Away << State::NoPictures << ""
                          << "Form1 \u2014 /dev/ttyUSB0 went away; waiting for it";
    QTest::newRow("stranger")
        << PortState::Stranger << State::Pictures << ""
        << "Form1 \u2014 /dev/ttyUSB0 now leads to another device; waiting for the camera's";
    QTest::newRow("no port") << PortState::Closed << State::Silent << ""
                             << "Form1 \u2014 no port: right-click to choose one";
}

void TestLineWatch::titles() {
    QFETCH(PortState, port);
    QFETCH(State, arriving);
    QFETCH(QString, reader);
    QFETCH(QString, title);
    QCOMPARE(WindowTitle(DescribeLine(port, arriving, "/dev/ttyUSB0", 115200, reader).Sentence),
             title);
}

QTEST_GUILESS_MAIN(TestLineWatch)
#include "tst_linewatch.moc"
