// The line's state as the title tells it, from what the port reports, with
// a short quiet time.

#include "window/LineWatch.h"

#include <QtTest>

using State = LineWatch::State;
using namespace std::chrono_literals;

class TestLineWatch : public QObject {
    Q_OBJECT
  private slots:
    void statesFromWhatArrives();
    void picturesKeepItQuiet();
    void titles_data();
    void titles();
};

void TestLineWatch::statesFromWhatArrives() {
    LineWatch watch(300ms);
    QCOMPARE(watch.Current(), State::NoPort);
    watch.Opened();
    QCOMPARE(watch.Current(), State::Pictures);
    QTRY_COMPARE(watch.Current(), State::Silent);
    // Bytes after the silence get their chance to make a picture...
    watch.Read(500, false);
    QCOMPARE(watch.Current(), State::Pictures);
    // ...and still bytes, no picture: the speed may be wrong.
    QTest::qWait(150);
    watch.Read(500, false);
    QTRY_COMPARE(watch.Current(), State::NoPictures);
    watch.Read(500, false);
    QTest::qWait(150);
    QCOMPARE(watch.Current(), State::NoPictures);
    // Nothing at all any more.
    QTRY_COMPARE(watch.Current(), State::Silent);
    watch.Read(6914, true);
    QCOMPARE(watch.Current(), State::Pictures);
    watch.Gone();
    QCOMPARE(watch.Current(), State::Gone);
    watch.Read(10, false); // what a line that is away cannot bring
    QTest::qWait(400);
    QCOMPARE(watch.Current(), State::Gone);
    watch.Opened();
    QCOMPARE(watch.Current(), State::Pictures);
    watch.NoPort();
    QTest::qWait(400);
    QCOMPARE(watch.Current(), State::NoPort);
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

void TestLineWatch::titles_data() {
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("title");
    QTest::newRow("pictures") << State::Pictures << "Form1";
    QTest::newRow("silent") << State::Silent << "Form1 \u2014 nothing from /dev/ttyUSB0";
    QTest::newRow("no pictures")
        << State::NoPictures
        << "Form1 \u2014 no pictures in what /dev/ttyUSB0 sends (is the speed right?)";
    QTest::newRow("gone") << State::Gone << "Form1 \u2014 /dev/ttyUSB0 went away; waiting for it";
    QTest::newRow("no port") << State::NoPort << "Form1 \u2014 no port: right-click to choose one";
}

void TestLineWatch::titles() {
    QFETCH(State, state);
    QFETCH(QString, title);
    QCOMPARE(LineTitle(LineStateSentence(state, "/dev/ttyUSB0")), title);
}

QTEST_GUILESS_MAIN(TestLineWatch)
#include "tst_linewatch.moc"
