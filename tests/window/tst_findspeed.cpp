// Find Speed in the real window on a real pseudo-terminal, behind which a
// camera sends at 57600 baud: the writer gives what a UART at the speed
// the port is set to now would read, as the port changes speed.

#include "core/line/LineSpeed.h"
#include "line/network/NetworkSource.h"
#include "tests/support/NetworkServer.h"
#include "tests/support/WindowChecks.h"
#include "tests/support/WrongSpeed.h"
#include "window/LineStatePanel.h"
#include "window/PortMenu.h"
#include "window/SpeedSearch.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

/// Sends stream, as read at the slave's speed of the moment, over and over
/// until it ends; the bytes read at each speed are made once.
class CameraAtSpeed {
  public:
    CameraAtSpeed(Pty& pty, Bytes stream, int sentBaud)
        : thread_([this, &pty, stream = std::move(stream), sentBaud] {
              std::map<int, Bytes> atSpeed;
              int speed = 0;
              std::size_t at = 0;
              // Never blocked in a write the port no longer reads, so that
              // the camera can be stopped whenever the test ends.
              ::fcntl(pty.Master(), F_SETFL, ::fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
              while (!stop_) {
                  const std::optional<LineSpeeds> now = ReadLineSpeeds(pty.Master());
                  if (!now) return;
                  if (now->Input != speed) {
                      speed = now->Input;
                      at = 0;
                      if (!atSpeed.count(speed))
                          atSpeed[speed] = ReadAtSpeed(stream, sentBaud, speed);
                  }
                  const Bytes& bytes = atSpeed[speed];
                  if (bytes.empty()) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      continue;
                  }
                  const std::size_t piece = std::min<std::size_t>(1024, bytes.size() - at);
                  pollfd room{pty.Master(), POLLOUT, 0};
                  const ssize_t wrote = ::poll(&room, 1, 20) == 1
                                            ? ::write(pty.Master(), bytes.data() + at, piece)
                                            : -1;
                  if (wrote > 0) at = (at + static_cast<std::size_t>(wrote)) % bytes.size();
                  // At twice the pace of a line at that speed, as a UART
                  // hands them on: a port that rests then finds a UART's
                  // few bytes of the old speed ahead of the new, not the
                  // pseudo-terminal's whole buffer of them.
                  const long long bits = 10LL * std::max<ssize_t>(wrote, 0);
                  std::this_thread::sleep_for(std::max(
                      std::chrono::microseconds(bits * 1000000 / (2LL * std::max(speed, 1))),
                      std::chrono::microseconds(2000)));
              }
          }) {}
    ~CameraAtSpeed() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Bytes Frames(int count) {
    Bytes stream;
    for (int i = 0; i < count; ++i)
        stream = stream + Framed(RandomPixels(FramePixels, 60 + i));
    return stream;
}

/// Whether anything came out of the port towards the camera.
bool Wrote(Pty& pty) {
    std::uint8_t byte;
    pollfd readable{pty.Master(), POLLIN, 0};
    return ::poll(&readable, 1, 0) == 1 && ::read(pty.Master(), &byte, 1) == 1;
}

} // namespace

class TestFindSpeed : public QObject {
    Q_OBJECT
  private slots:
    void findsTheCamerasSpeed();
    void saysWhenNoneFits();
    void keepsTheLinesOwnSpeedWhenAsked();
    void needsAPortUp();
    void overTheNetwork_data();
    void overTheNetwork();
};

void TestFindSpeed::findsTheCamerasSpeed() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    CameraAtSpeed camera(pty, Frames(6), 57600);
    QSignalSpy finished(form.SpeedFinder, &SpeedSearch::Finished);
    int offered = -1;
    form.SpeedFinder->Offer = [&](int found) {
        offered = found;
        form.SpeedFinder->Use(found);
    };
    // From the Speed menu, as the user asks.
    QAction* find = form.Ports->findChild<QAction*>("FindSpeed");
    QVERIFY(find && form.Ports->Speed->actions().contains(find));
    find->trigger();
    QVERIFY(form.SpeedFinder->Running());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toInt(), 57600);
    QCOMPARE(offered, 57600);
    QCOMPARE(form.MSComm1.Baud(), 57600);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Input, 57600);
    // Pictures come at it, and the Speed menu checks it.
    const std::uint64_t whole = form.Session().Stats.Whole;
    QTRY_VERIFY_WITH_TIMEOUT(form.Session().Stats.Whole >= whole + 2, 10000);
    QTRY_COMPARE(form.windowTitle(), QString("Form1"));
    emit form.Ports->Speed->aboutToShow();
    bool checked = false;
    for (QAction* speed : form.Ports->Speed->actions())
        if (speed->text().startsWith("57600 ")) checked = speed->isChecked();
    QVERIFY(checked);
    QVERIFY(!Wrote(pty));
}

void TestFindSpeed::saysWhenNoneFits() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    // Bytes that are no camera's at any speed: every value, markers among them.
    Bytes random(8000);
    std::mt19937 rng(9);
    for (std::uint8_t& byte : random)
        byte = static_cast<std::uint8_t>(rng());
    CameraAtSpeed noise(pty, random, 57600);
    QString warned;
    connect(&form, &Form1::Warned, this, [&](const QString& message) { warned = message; });
    QSignalSpy finished(form.SpeedFinder, &SpeedSearch::Finished);
    form.SpeedFinder->Start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 90000);
    QCOMPARE(finished.first().first().toInt(), 0);
    QVERIFY2(warned.startsWith("No common speed brings whole pictures from " +
                               ShortPortName(pty.SlavePath())),
             qPrintable(warned));
    QVERIFY2(warned.endsWith("stays at 115200 baud."), qPrintable(warned));
    // Back at its own speed.
    QCOMPARE(form.MSComm1.Baud(), 115200);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Input, 115200);
    QVERIFY(!Wrote(pty));
    for (QMessageBox* box : form.findChildren<QMessageBox*>())
        box->close();
}

void TestFindSpeed::keepsTheLinesOwnSpeedWhenAsked() {
    // Offered from the panel while bytes make no picture; the user keeps
    // the line's own speed, and so does Cancel halfway.
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    CameraAtSpeed camera(pty, Frames(6), 57600);
    QPushButton* offer = form.StatePanel->findChild<QPushButton*>("FindSpeed");
    QTRY_VERIFY_WITH_TIMEOUT(offer->isVisible(), 20000);
    QSignalSpy finished(form.SpeedFinder, &SpeedSearch::Finished);
    form.SpeedFinder->Offer = [&](int) { form.SpeedFinder->Use(0); };
    offer->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toInt(), 57600);
    QCOMPARE(form.MSComm1.Baud(), 115200);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Input, 115200);

    offer->click();
    QVERIFY(form.SpeedFinder->Running());
    form.SpeedFinder->Cancel();
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().first().toInt(), -1);
    QCOMPARE(form.MSComm1.Baud(), 115200);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Input, 115200);
}

void TestFindSpeed::needsAPortUp() {
    Form1 form("");
    QString warned;
    connect(&form, &Form1::Warned, this, [&](const QString& message) { warned = message; });
    form.SpeedFinder->Start();
    QVERIFY(!form.SpeedFinder->Running());
    QVERIFY2(warned.contains("choose the camera's port"), qPrintable(warned));
    for (QMessageBox* box : form.findChildren<QMessageBox*>())
        box->close();
}

void TestFindSpeed::overTheNetwork_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("rfc2217 sets each speed on the server") << "telnet";
    QTest::newRow("socket cannot set one") << "raw";
}

void TestFindSpeed::overTheNetwork() {
    // ser2net sets the pseudo-terminal's speed as it is asked, and the
    // camera behind it reads at that speed.
    QFETCH(QString, kind);
    if (!Have("ser2net")) QSKIP("needs ser2net (scripts/deps.sh installs it)");
    Pty pty;
    Server serving(kind, pty.SlavePath());
    QVERIFY(serving.Start());
    Form1 form(serving.Address().toStdString());
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.Session().Network() && form.Session().Network()->EverTaken(),
                             10000);
    CameraAtSpeed camera(pty, Frames(6), 57600);
    QString warned;
    connect(&form, &Form1::Warned, this, [&](const QString& message) { warned = message; });
    QSignalSpy finished(form.SpeedFinder, &SpeedSearch::Finished);
    form.SpeedFinder->Offer = [&](int found) { form.SpeedFinder->Use(found); };
    form.SpeedFinder->Start();
    if (kind == "raw") {
        QVERIFY(!form.SpeedFinder->Running());
        QCOMPARE(warned, QString("Find Speed cannot try speeds on %1: its server does not let "
                                 "serialcam set the remote port's speed; serve the port as "
                                 "rfc2217:// or set the speed in the server's settings.")
                             .arg(serving.Address()));
        for (QMessageBox* box : form.findChildren<QMessageBox*>())
            box->close();
        return;
    }
    QVERIFY(form.SpeedFinder->Running());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toInt(), 57600);
    QCOMPARE(form.Session().Network()->Baud(), 57600);
    QTRY_COMPARE(ReadLineSpeeds(pty.Master())->Input, 57600);
    const std::uint64_t whole = form.Session().Stats.Whole;
    QTRY_VERIFY_WITH_TIMEOUT(form.Session().Stats.Whole >= whole + 2, 10000);
    QVERIFY2(warned.isEmpty(), qPrintable(warned));
    // Only the server was spoken to: nothing reached the camera's line.
    QVERIFY(!Wrote(pty));
}

QTEST_MAIN(TestFindSpeed)
#include "tst_findspeed.moc"
