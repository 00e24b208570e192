// A session reading a port served over the network, without a window:
// ser2net (Telnet with the COM-PORT option, and raw) and socat serving a
// real pseudo-terminal on 127.0.0.1, each started by the test; the frames
// exact, the speed on the pseudo-terminal, the server restarted, its port
// taken by another client, and nothing listening.

#include "core/render/Module1.h"
#include "line/LineSession.h"
#include "line/network/NetworkSource.h"
#include "tests/support/LineWriter.h"
#include "tests/support/NetworkServer.h"

#include <QSignalSpy>
#include <QtTest>

#include <termios.h>
#include <unistd.h>

namespace {

/// The pseudo-terminal's input speed as its termios has it.
speed_t SpeedOf(const Pty& pty) {
    termios settings{};
    ::tcgetattr(pty.Master(), &settings);
    return cfgetispeed(&settings);
}

Bytes FramesOf(unsigned first, int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes = bytes + Framed(RandomPixels(FramePixels, first + unsigned(i)));
    return bytes;
}

/// Whether frame shows the pixels of seed, as the camera lays them out.
bool SameAsSent(const KeptFrame& frame, unsigned seed) {
    const Bytes sent = RandomPixels(FramePixels, seed);
    FrameBufType model;
    for (std::size_t i = 0; i < sent.size(); ++i)
        model(71 - int(i / 96), 95 - int(i % 96)) = sent[i];
    return frame.Pixels == PictureOf(model);
}

} // namespace

class TestNetworkSource : public QObject {
    Q_OBJECT
  private slots:
    void framesExact_data();
    void framesExact();
    void speedOnTheRemotePort();
    void serverRestarted();
    void portInUse_data();
    void portInUse();
    void nothingListening();
    void optionNeverAnswered();
};

void TestNetworkSource::framesExact_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("ser2net, rfc2217") << "telnet";
    QTest::newRow("ser2net, raw") << "raw";
    QTest::newRow("socat, raw") << "socat";
}

void TestNetworkSource::framesExact() {
    QFETCH(QString, server);
    if (!Have(server == "socat" ? "socat" : "ser2net"))
        QSKIP("needs ser2net and socat (scripts/deps.sh installs them)");
    Pty pty;
    Server serving(server, pty.SlavePath());
    QVERIFY(serving.Start());
    LineSession session;
    session.Load(serving.Address().toStdString(), 115200);
    QVERIFY(session.Network());
    QTRY_VERIFY(session.Network()->Current() == NetworkSource::Stage::Up ||
                session.Network()->Current() == NetworkSource::Stage::Paused);
    // Frames end in 255, which a Telnet server doubles; the pixels hold 253 and 254.
    {
        Writer writer(pty, FramesOf(1, 5));
        QTRY_COMPARE_WITH_TIMEOUT(session.History.Size(), std::size_t(5), 10000);
    }
    for (unsigned i = 0; i < 5; ++i)
        QVERIFY2(SameAsSent(session.History.At(i), 1 + i), qPrintable(QString::number(i)));
    QCOMPARE(session.Stats.Whole, std::uint64_t(5));
    session.Unload();
}

void TestNetworkSource::speedOnTheRemotePort() {
    if (!Have("ser2net")) QSKIP("needs ser2net (scripts/deps.sh installs it)");
    Pty pty;
    Server serving("telnet", pty.SlavePath());
    QVERIFY(serving.Start());
    LineSession session;
    QSignalSpy warned(&session, &LineSession::Warned);
    session.Load(serving.Address().toStdString(), 57600);
    QTRY_COMPARE(SpeedOf(pty), speed_t(B57600));
    // Asked later, as the Speed menu asks, on the same connection.
    session.Network()->SetBaud(19200);
    QTRY_COMPARE(SpeedOf(pty), speed_t(B19200));
    QTest::qWait(200);
    QCOMPARE(warned.count(), 0);
}

void TestNetworkSource::serverRestarted() {
    if (!Have("ser2net")) QSKIP("needs ser2net (scripts/deps.sh installs it)");
    Pty pty;
    Server serving("telnet", pty.SlavePath());
    QVERIFY(serving.Start());
    LineSession session;
    session.Load(serving.Address().toStdString(), 115200);
    NetworkSource& source = *session.Network();
    QSignalSpy dropped(&source, &LineSource::LineDropped);
    QSignalSpy back(&source, &LineSource::LineBack);
    {
        Writer writer(pty, FramesOf(1, 2));
        QTRY_COMPARE_WITH_TIMEOUT(session.History.Size(), std::size_t(2), 10000);
    }
    // Half a frame, then the server goes: the frame open is cut, not ended by what follows.
    const Bytes whole = FramesOf(9, 1);
    const Bytes half(whole.begin(), whole.begin() + 3000);
    { Writer writer(pty, half); }
    QTest::qWait(300);
    serving.Stop();
    QTRY_COMPARE(dropped.count(), 1);
    QCOMPARE(source.SourceState(), LineSource::State::Away);
    QVERIFY(serving.Start());
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
    {
        Writer writer(pty, FramesOf(20, 2));
        QTRY_COMPARE_WITH_TIMEOUT(session.History.Size(), std::size_t(4), 10000);
    }
    QVERIFY(SameAsSent(session.History.At(2), 20));
    QVERIFY(SameAsSent(session.History.At(3), 21));
    QCOMPARE(&session.Live(), static_cast<LineSource*>(&source));
}

void TestNetworkSource::portInUse_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("rfc2217") << "telnet";
    QTest::newRow("raw") << "raw";
}

void TestNetworkSource::portInUse() {
    QFETCH(QString, server);
    if (!Have("ser2net")) QSKIP("needs ser2net (scripts/deps.sh installs it)");
    Pty pty;
    Server serving(server, pty.SlavePath());
    QVERIFY(serving.Start());
    LineSession first;
    first.Load(serving.Address().toStdString(), 115200);
    QTRY_VERIFY(first.Network()->EverTaken());
    LineSession second;
    QSignalSpy warned(&second, &LineSession::Warned);
    second.Load(serving.Address().toStdString(), 115200);
    QTRY_COMPARE(warned.count(), 1);
    const QString sentence = warned.at(0).at(0).toString();
    QVERIFY2(
        sentence.startsWith(
            QString("the port is in use on 127.0.0.1:%1 (the server says 'Port already in use')")
                .arg(serving.Port())),
        qPrintable(sentence));
    QVERIFY(!second.Network()->EverTaken());
    // The banner is never the line's bytes, and the first client keeps the line.
    QCOMPARE(second.Stats.BytesReceived, std::uint64_t(0));
    {
        Writer writer(pty, FramesOf(1, 1));
        QTRY_COMPARE_WITH_TIMEOUT(first.History.Size(), std::size_t(1), 10000);
    }
    QCOMPARE(second.History.Size(), std::size_t(0));
}

void TestNetworkSource::nothingListening() {
    const int port = FreePort();
    LineSession session;
    QSignalSpy warned(&session, &LineSession::Warned);
    session.Load(QString("socket://127.0.0.1:%1").arg(port).toStdString(), 115200);
    QTRY_COMPARE(warned.count(), 1);
    QCOMPARE(warned.at(0).at(0).toString(),
             QString("nothing listens on 127.0.0.1:%1 (the connection was refused): start the "
                     "server there (ser2net), or check the port number")
                 .arg(port));
    // Tried again, backing off, and said once.
    QTest::qWait(1500);
    QCOMPARE(warned.count(), 1);
    QCOMPARE(session.Live().SourceState(), LineSource::State::Away);
}

void TestNetworkSource::optionNeverAnswered() {
    // socat speaks no Telnet: the offer of the COM-PORT option is never answered.
    if (!Have("socat")) QSKIP("needs socat (scripts/deps.sh installs it)");
    Pty pty;
    Server serving("socat", pty.SlavePath());
    QVERIFY(serving.Start());
    LineSession session;
    QSignalSpy warned(&session, &LineSession::Warned);
    session.Load(QString("rfc2217://127.0.0.1:%1").arg(serving.Port()).toStdString(), 115200);
    QSignalSpy noted(session.Network(), &LineSource::Noted);
    QTRY_COMPARE_WITH_TIMEOUT(noted.count(), 1, 10000);
    QVERIFY2(noted[0][0].toString().startsWith(
                 QString("127.0.0.1:%1 did not answer serialcam's offer to set its port's speed")
                     .arg(serving.Port())),
             qPrintable(noted[0][0].toString()));
    // Said once, and the connection kept.
    QVERIFY(session.Network()->EverTaken());
    QTest::qWait(500);
    QCOMPARE(noted.count(), 1);
    QCOMPARE(warned.count(), 0);
}

QTEST_GUILESS_MAIN(TestNetworkSource)
#include "tst_networksource.moc"
