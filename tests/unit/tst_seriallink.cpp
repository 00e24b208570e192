// The serial link on real pseudo-terminals: bytes come through unchanged at
// any speed and however they are cut, bytes left unread are told of again, a
// line that goes away stops all work until it is back, and opening a port
// that cannot be had says why.

#include "core/line/LineSpeed.h"
#include "line/LineReceiver.h"
#include "line/port/SerialPort.h"
#include "tests/support/KernelTermios.h"
#include "tests/support/OpenInChild.h"
#include "tests/support/PortChecks.h"
#include "tests/support/TestFrames.h"
#include "tools/sim/Pty.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

/// Every value 0..255 in order, then again each block of 256 turned a little
/// further, so a lost or repeated block shows.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 7 * (i / 256));
    return bytes;
}

/// FrameBuf as a decoder fed these bytes in one piece leaves it.
FrameBufType Decoded(const Bytes& bytes) {
    DecoderState state;
    FrameBufType frameBuf;
    const DecoderOutputs outputs{[](const std::string&) {}, [] {}, [] { return 0.0; }};
    ProcessReceived(state, frameBuf, bytes, outputs);
    return frameBuf;
}

void CompareBytes(const Bytes& got, const Bytes& sent) {
    const std::size_t common = std::min(got.size(), sent.size());
    for (std::size_t i = 0; i < common; ++i)
        if (got[i] != sent[i])
            QFAIL(qPrintable(QString("byte %1 of %2 is %3, sent %4")
                                 .arg(i)
                                 .arg(sent.size())
                                 .arg(got[i])
                                 .arg(sent[i])));
    QCOMPARE(got.size(), sent.size());
}

void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// A writer blocked on a full line is only woken by reads, which have
/// stopped when not all arrived: give up loudly rather than hang.
void JoinWriter(std::thread& writer, bool arrived) {
    if (!arrived) qFatal("bytes stopped arriving while the writer still had some to send");
    writer.join();
}

/// What the port tells of.
enum class Event { Waiting, Dropped, Back };

/// The window's side of the link: the port, the decoder it feeds through the
/// receive handler, and a record of what came out.
struct Viewer {
    SerialPort port;
    LineReceiver receiver{port};
    /// As after a first start, so that every start sets a period text and
    /// the texts count the starts.
    DecoderState state = [] {
        DecoderState afterAFirstStart;
        afterAFirstStart.StartSeen = true;
        return afterAFirstStart;
    }();
    FrameBufType frameBuf;
    std::vector<Event> events;        ///< every notification raised, in order
    int receives = 0;                 ///< how many of them were BytesWaiting
    std::vector<std::string> texts;   ///< period texts set
    std::vector<FrameBufType> drawn;  ///< FrameBuf at each draw
    std::vector<std::size_t> drawnAt; ///< how many frames had started at each draw
    /// May take the next BytesWaiting in place of the receive handler; true when it did.
    std::function<bool()> instead;
    std::function<void()> beforeRead; ///< runs inside the next receive notification, before reading
    DecoderOutputs outputs{
        [this](const std::string& text) { texts.push_back(text); },
        [this] {
            drawn.push_back(frameBuf);
            drawnAt.push_back(texts.size());
        },
        [] { return 1000.0; },
    };

    Viewer() {
        QObject::connect(&port, &SerialPort::BytesWaiting, [this] {
            events.push_back(Event::Waiting);
            ++receives;
            if (instead && instead()) return;
            if (beforeRead) std::exchange(beforeRead, nullptr)();
            receiver.ReceiveWaiting(state, frameBuf, outputs);
        });
        QObject::connect(&port, &SerialPort::LineDropped, [this] {
            events.push_back(Event::Dropped);
            CutFrame(state, outputs);
        });
        QObject::connect(&port, &SerialPort::LineBack, [this] { events.push_back(Event::Back); });
    }

    int Count(Event event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
  private slots:
    void openAndClose();
    void settingsReadBack();
    void speedReadBack_data();
    void speedReadBack();
    void bytesArriveUnchanged_data();
    void bytesArriveUnchanged();
    void framesAtFullSpeedReachDecoder();
    void unreadBytesToldAgain_data();
    void unreadBytesToldAgain();
    void frameInPieces_data();
    void frameInPieces();
    void lineGoesAway_data();
    void lineGoesAway();
    void pausesOnlyAWatchedLine_data();
    void pausesOnlyAWatchedLine();
    void openFails_data();
    void openFails();
    void openAsAnotherUser_data();
    void openAsAnotherUser();
    void lockedByAnotherDescriptor();
    void lineEventsLoggedWhenAskedFor();

  private:
    QTemporaryDir tempDir_;
};

void TestSerialLink::openAndClose() {
    Pty pty;
    const QString lockFile = LockFileOf(pty.SlavePath());
    {
        SerialPort port;
        QVERIFY(!port.PortOpen());
        port.Close(); // closing a port never opened is harmless
        // A pseudo-terminal has no DTR or RTS line; that must not stop the open.
        port.Open(pty.SlavePath());
        QVERIFY(port.PortOpen());
        QCOMPARE(ReadFile(lockFile), QByteArray::number(getpid()).rightJustified(10, ' ') + '\n');
        QVERIFY(port.Input().Bytes.empty());

        port.Close();
        QVERIFY(!port.PortOpen());
        QVERIFY(!QFile::exists(lockFile));
        port.Close();
        QVERIFY(port.Input().Bytes.empty());

        port.Open(pty.SlavePath());
        QVERIFY(port.PortOpen());
    }
    QVERIFY2(!QFile::exists(lockFile), "the destructor closes the port");
}

void TestSerialLink::settingsReadBack() {
    Pty pty;
    // Start from a cooked line with other settings, so each one is seen to be
    // set or cleared by the open.
    termios cooked{};
    QCOMPARE(tcgetattr(pty.Master(), &cooked), 0);
    cooked.c_iflag = (cooked.c_iflag & ~IGNBRK) | IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK |
                     PARMRK | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag =
        (cooked.c_cflag & ~(CSIZE | CREAD | CLOCAL | HUPCL)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    cfsetspeed(&cooked, B9600);
    QCOMPARE(tcsetattr(pty.Master(), TCSANOW, &cooked), 0);

    SerialPort port;
    port.Open(pty.SlavePath());
    // The master end reads back the attributes of the slave.
    termios tio{};
    QCOMPARE(tcgetattr(pty.Master(), &tio), 0);
    QCOMPARE(cfgetispeed(&tio), speed_t(B115200));
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    struct Flags {
        const char* field;
        tcflag_t value;
        tcflag_t set;     ///< each of these must be on
        tcflag_t cleared; ///< each of these must be off
    };
    const Flags flags[] = {
        // A break is dropped, not read as a 0 byte; nothing else is changed
        // or taken as flow control.
        {"c_iflag", tio.c_iflag, IGNBRK,
         IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | BRKINT},
        {"c_oflag", tio.c_oflag, 0, OPOST},
        // Receiving, no carrier waited for; HUPCL as the owner left it
        // (cleared), so a close does not reset a board it had disarmed.
        {"c_cflag", tio.c_cflag, CREAD | CLOCAL, PARENB | CSTOPB | CRTSCTS | HUPCL},
        {"c_lflag", tio.c_lflag, 0, ICANON | ECHO | ISIG | IEXTEN},
    };
    for (const Flags& f : flags) {
        QVERIFY2((f.value & f.set) == f.set,
                 qPrintable(QString("%1 lacks 0%2").arg(f.field).arg(f.set & ~f.value, 0, 8)));
        QVERIFY2((f.value & f.cleared) == 0,
                 qPrintable(QString("%1 keeps 0%2").arg(f.field).arg(f.value & f.cleared, 0, 8)));
    }
    QCOMPARE(int(tio.c_cc[VMIN]), 1);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);
}

void TestSerialLink::speedReadBack_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("inputBefore"); ///< the input speed another program left; 0: none
    QTest::newRow("a standard rate") << 9600 << 0;
    QTest::newRow("the camera's") << 115200 << 0;
    QTest::newRow("no standard rate") << 250000 << 0;
    // glibc sets the output speed's bits alone: the input's stay as left.
    QTest::newRow("the camera's, input left at 9600") << 115200 << 9600;
    QTest::newRow("a standard rate, input left at 57600") << 9600 << 57600;
}

void TestSerialLink::speedReadBack() {
    QFETCH(int, baud);
    QFETCH(int, inputBefore);
    Pty pty;
    if (inputBefore) QVERIFY(SetKernelSpeeds(pty.Master(), inputBefore, 38400));
    SerialPort port;
    port.Open(pty.SlavePath(), baud);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Output, baud);
    QCOMPARE(ReadLineSpeeds(pty.Master())->Input, baud);
    // Both speeds named explicitly, as every tool reads them back.
    const KernelSpeeds speeds = ReadKernelSpeeds(pty.Master());
    QCOMPARE(speeds.Output, unsigned(baud));
    QCOMPARE(speeds.Input, unsigned(baud));
    QCOMPARE(speeds.OutputCode, SpeedCode(baud));
    QCOMPARE(speeds.InputCode, SpeedCode(baud));
    // The rest of the settings as at the camera's rate.
    termios tio{};
    QCOMPARE(tcgetattr(pty.Master(), &tio), 0);
    QCOMPARE(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    // What a terminal that takes no speed at all is told: the system's reason.
    int pipeEnds[2];
    QCOMPARE(pipe(pipeEnds), 0);
    const Fd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    QVERIFY(SetLineSpeed(readEnd.Value, baud).has_value());
}

void TestSerialLink::bytesArriveUnchanged_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");       ///< bytes per write; 0: varying 1..37
    QTest::addColumn<bool>("beforeRead"); ///< all written before the event loop runs

    QTest::newRow("each value once, a byte per write") << 256 << 1 << false;
    QTest::newRow("uneven writes") << 256 * 64 << 0 << false;
    QTest::newRow("one large write") << 256 * 256 << 256 * 256 << false;
    // More than the 8196 bytes the receive buffer must hold, all waiting at once.
    QTest::newRow("waiting before the first read") << 10000 << 0 << true;
    QTest::newRow("8 MiB as fast as the line takes it") << (8 << 20) << 65536 << false;
}

void TestSerialLink::bytesArriveUnchanged() {
    QFETCH(int, size);
    QFETCH(int, piece);
    QFETCH(bool, beforeRead);
    const Bytes sent = Pattern(static_cast<std::size_t>(size));

    Pty pty;
    SerialPort port;
    port.Open(pty.SlavePath());
    Bytes got;
    int dropped = 0;
    connect(&port, &SerialPort::BytesWaiting, [&] {
        const auto chunk = port.Input().Bytes;
        got.insert(got.end(), chunk.begin(), chunk.end());
    });
    connect(&port, &SerialPort::LineDropped, [&] { ++dropped; });
    std::thread writer;
    if (beforeRead) {
        // Written from here, so nothing can read before all is written; a
        // pseudo-terminal's writer is only woken by reads, so never block.
        fcntl(pty.Master(), F_SETFL, fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
        std::size_t at = 0;
        for (QDeadlineTimer deadline(5000); at < sent.size() && !deadline.hasExpired();) {
            const ssize_t n = ::write(pty.Master(), sent.data() + at, sent.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                QTest::qSleep(1);
        }
        QVERIFY2(at == sent.size(),
                 qPrintable(QString("the line held only %1 unread bytes").arg(at)));
    } else {
        writer = std::thread([&] {
            std::size_t at = 0;
            for (std::size_t k = 0; at < sent.size(); ++k) {
                const std::size_t n =
                    piece > 0 ? static_cast<std::size_t>(piece) : 1 + (k * 11) % 37;
                const auto part = std::span(sent).subspan(at, std::min(n, sent.size() - at));
                if (!pty.Write(part)) return;
                at += part.size();
            }
        });
    }
    const bool arrived = WaitFor([&] { return got.size() >= sent.size(); }, 120000);
    if (writer.joinable()) JoinWriter(writer, arrived);
    RunEventLoop(20); // nothing more may come
    CompareBytes(got, sent);
    QCOMPARE(dropped, 0);
}

void TestSerialLink::framesAtFullSpeedReachDecoder() {
    // The first frame holds every pixel value, 0 and the start marker included.
    constexpr int Frames = 150;
    std::vector<Bytes> frames;
    Bytes stream;
    for (int f = 0; f < Frames; ++f) {
        Bytes pixels = RandomPixels(FramePixels, static_cast<unsigned>(f));
        if (f == 0)
            for (int v = 0; v < FrameEnd; ++v)
                pixels[v] = static_cast<std::uint8_t>(v);
        frames.push_back(Framed(pixels));
        stream.insert(stream.end(), frames.back().begin(), frames.back().end());
    }

    Pty pty;
    Viewer v;
    v.port.Open(pty.SlavePath());
    std::thread writer([&] { pty.Write(stream); });
    const bool arrived = WaitFor(
        [&] { return v.texts.size() == Frames && !v.drawn.empty() && v.drawnAt.back() == Frames; },
        60000);
    if (!arrived) pty.CloseMaster();
    writer.join();
    QVERIFY2(arrived,
             qPrintable(QString("%1 of %2 frames started").arg(v.texts.size()).arg(Frames)));
    // A draw shows the frame that just ended, the latest one to have started.
    for (std::size_t d = 0; d < v.drawn.size(); ++d)
        QVERIFY2(v.drawn[d].Cells == Decoded(frames[v.drawnAt[d] - 1]).Cells,
                 qPrintable(QString("draw %1 (frame %2)").arg(d).arg(v.drawnAt[d] - 1)));
}

void TestSerialLink::unreadBytesToldAgain_data() {
    /// What takes the first notification instead of the receive handler:
    /// nothing, or the handling of a line cut.
    QTest::addColumn<bool>("lineCut");
    QTest::newRow("left unread") << false;
    QTest::newRow("handled as a line cut") << true;
}

void TestSerialLink::unreadBytesToldAgain() {
    QFETCH(bool, lineCut);
    const Bytes frame = Framed(RandomPixels(FramePixels, 7));

    Pty pty;
    Viewer v;
    bool untouched = false;
    // The first notification is not read while the frame waits.
    v.instead = [&] {
        if (v.receives > 1) return false;
        if (lineCut) CutFrame(v.state, v.outputs);
        return true;
    };
    v.port.Open(pty.SlavePath());
    connect(&v.port, &SerialPort::BytesWaiting, [&] {
        if (v.receives == 1)
            untouched = v.frameBuf.Cells == FrameBufType{}.Cells && v.texts.empty() &&
                        v.drawn.empty() && !v.state.InFrame && v.state.PixelCol == 0 &&
                        v.state.PixelRow == 0 && v.state.LastStartTime == 0;
    });
    QVERIFY(pty.Write(frame));

    QVERIFY(WaitFor([&] { return !v.drawn.empty(); }));
    QVERIFY(untouched);
    QVERIFY(v.receives >= 2);
    // The whole frame, start marker included, came with a later notification.
    QCOMPARE(v.drawn.size(), 1u);
    QCOMPARE(v.texts.size(), 1u);
    QVERIFY(v.frameBuf.Cells == Decoded(frame).Cells);
}

void TestSerialLink::frameInPieces_data() {
    QTest::addColumn<int>("piece");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("a line") << FrameWidth;
    QTest::newRow("1000 bytes") << 1000;
    QTest::newRow("one piece") << FramePixels + 2;
}

void TestSerialLink::frameInPieces() {
    QFETCH(int, piece);
    const Bytes frame = Framed(RandomPixels(FramePixels, 8));

    Pty pty;
    Viewer v;
    // A slow line's speed: the pieces, sent far faster than it could bring
    // them, are read as they come, and none waits for the end of a pause
    // that a sender at the line's own pace would be given.
    v.port.Open(pty.SlavePath(), 1200);
    int pieces = 0;
    for (std::size_t at = 0; at < frame.size(); at += static_cast<std::size_t>(piece), ++pieces) {
        const int before = v.receives;
        QVERIFY(pty.Write(
            std::span(frame).subspan(at, std::min<std::size_t>(piece, frame.size() - at))));
        QVERIFY2(WaitFor([&] { return v.receives > before; }),
                 qPrintable(QString("piece %1").arg(pieces)));
        if (at + static_cast<std::size_t>(piece) < frame.size()) QVERIFY(v.drawn.empty());
    }
    QVERIFY(WaitFor([&] { return !v.drawn.empty(); }));
    RunEventLoop(20);

    QVERIFY(v.receives >= pieces);
    QCOMPARE(v.drawn.size(), 1u);
    QCOMPARE(v.texts.size(), 1u);
    QVERIFY(v.drawn[0].Cells == Decoded(frame).Cells);
    QVERIFY(v.frameBuf.Cells == Decoded(frame).Cells);
}

void TestSerialLink::lineGoesAway_data() {
    /// Hung up as for a pulled USB adapter, and back on the same device once
    /// another program that took it meanwhile lets go; else the other side
    /// closes, and the device is gone for good.
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<bool>("midRead"); ///< while a receive notification is being handled
    QTest::newRow("other side closes") << false << false;
    QTest::newRow("other side closes during a notification") << false << true;
    QTest::newRow("hung up") << true << false;
    QTest::newRow("hung up during a notification") << true << true;
}

void TestSerialLink::lineGoesAway() {
    QFETCH(bool, hangUp);
    QFETCH(bool, midRead);
    const Bytes frame = Framed(RandomPixels(FramePixels, 9));
    const std::size_t half = 1 + FramePixels / 2;

    if (hangUp && geteuid() != 0) QSKIP("hanging up a line takes root; not tested");

    Pty pty;
    // Through a link, as udev makes for an adapter and removes with it: a
    // closed line's number may go to any program's new line at once.
    const QString link = tempDir_.filePath(LinkName("ttyCamera"));
    QVERIFY(QFile::link(QString::fromStdString(pty.SlavePath()), link));
    auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    Viewer v;
    QSignalSpy refused(&v.port, &SerialPort::LineRefused);
    QSignalSpy states(&v.port, &SerialPort::StateChanged);
    v.port.Open(link.toStdString());
    const QString lockFile = LockFileOf(pty.SlavePath());
    int receivesAtDrop = -1;
    int dropError = 0;
    auto drop = [&] {
        receivesAtDrop = v.receives;
        if (hangUp) {
            dropError = HangUp(pty.SlavePath());
        } else {
            pty.CloseMaster();
            QFile::remove(link);
        }
    };
    // Another program that takes the hung-up line the moment the port lets
    // go of it, before the port's first try to open it again.
    Fd holder;
    connect(&v.port, &SerialPort::LineDropped, [&] {
        if (!hangUp) return;
        holder = Fd(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (holder.Value >= 0 && flock(holder.Value, LOCK_EX | LOCK_NB) != 0) holder.Close();
    });

    QVERIFY(pty.Write(std::span(frame).first(half)));
    QVERIFY(WaitFor(
        [&] { return v.state.PixelRow == FrameHeight - 1 - FramePixels / 2 / FrameWidth; }));
    if (midRead) {
        v.beforeRead = drop;
        QVERIFY(pty.Write(std::span(frame).subspan(half, 100)));
    } else {
        drop();
    }
    QVERIFY(WaitFor([&] { return receivesAtDrop >= 0; }));
    if (dropError == EPERM || dropError == EBUSY)
        QSKIP("hanging up a line takes CAP_SYS_ADMIN; not tested");
    QCOMPARE(dropError, 0);
    QVERIFY(WaitFor([&] { return v.Count(Event::Dropped) > 0; }));
    if (hangUp) QVERIFY2(holder.Value >= 0, "the other program got the line");

    const double cpuBefore = CpuSeconds();
    RunEventLoop(1000);
    const double cpu = CpuSeconds() - cpuBefore;

    QVERIFY2(cpu < 0.2,
             qPrintable(QString("%1 s of CPU time in 1 s of an idle event loop").arg(cpu)));
    QCOMPARE(v.receives, receivesAtDrop);
    QCOMPARE(v.Count(Event::Dropped), 1);
    QCOMPARE(v.Count(Event::Back), 0);
    // The window keeps its last picture: the half frame is never drawn.
    QVERIFY(v.drawn.empty());
    QCOMPARE(v.texts.size(), 1u);
    QVERIFY(v.port.Input().Bytes.empty());
    // Waited for with nothing held: no descriptor (but the other
    // program's), no lock file.
    QVERIFY(v.port.PortOpen());
    QVERIFY(v.port.Waiting());
    QCOMPARE(OpenCount(pty.SlavePath()), hangUp ? 1 : 0);
    if (hangUp) QVERIFY(!QFile::exists(lockFile)); // a closed line's number goes to anyone
    // A line still gone is waited for quietly; one held by another program
    // is said once, however often it is tried.
    QCOMPARE(refused.count(), hangUp ? 1 : 0);
    if (hangUp)
        QCOMPARE(refused[0][0].value<std::string>(),
                 link.toStdString() + " is in use by another program");
    QCOMPARE(v.port.Current(), SerialPort::State::Away);

    if (hangUp) {
        holder.Close();
        QVERIFY(WaitFor([&] { return v.Count(Event::Back) == 1; }));
        QVERIFY(!v.port.Waiting());
        QCOMPARE(OpenCount(pty.SlavePath()), 1);
        QCOMPARE(ReadFile(lockFile), QByteArray::number(getpid()).rightJustified(10, ' ') + '\n');
        // Raw again, and the whole frame is found afresh: the half from
        // before the loss takes none of it.
        termios tio{};
        QCOMPARE(tcgetattr(pty.Master(), &tio), 0);
        QCOMPARE(tio.c_lflag & ICANON, tcflag_t(0));
        QVERIFY(pty.Write(frame));
        QVERIFY(WaitFor([&] { return !v.drawn.empty(); }));
        QCOMPARE(v.drawn.size(), 1u);
        QCOMPARE(v.texts.size(), 2u);
        QVERIFY(v.drawn[0].Cells == Decoded(frame).Cells);
    }

    v.port.Close();
    QVERIFY(!v.port.PortOpen());
    QVERIFY(!v.port.Waiting());
    QCOMPARE(OpenCount(pty.SlavePath()), 0);
    if (hangUp) QVERIFY(!QFile::exists(lockFile));
    // Every change told, in order; pauses left out, which the pace decides.
    QList<SerialPort::State> changes;
    for (const QList<QVariant>& change : states) {
        const auto state = change[0].value<SerialPort::State>();
        if (state != SerialPort::State::Paused && !(changes.size() && changes.back() == state))
            changes.append(state);
    }
    using S = SerialPort::State;
    const QList<S> expected = hangUp ? QList<S>{S::Watching, S::Away, S::Watching, S::Closed}
                                     : QList<S>{S::Watching, S::Away, S::Closed};
    QCOMPARE(changes, expected);
}

void TestSerialLink::pausesOnlyAWatchedLine_data() {
    QTest::addColumn<QString>("line"); ///< what became of it after the open
    QTest::addColumn<SerialPort::State>("after");
    QTest::newRow("watched") << "watched" << SerialPort::State::Paused;
    // The read that found the line gone is followed by the pause the schedule asks for.
    QTest::newRow("gone away in the read") << "gone" << SerialPort::State::Away;
    QTest::newRow("closed") << "closed" << SerialPort::State::Closed;
}

void TestSerialLink::pausesOnlyAWatchedLine() {
    QFETCH(QString, line);
    QFETCH(SerialPort::State, after);
    Pty pty;
    SerialPort port;
    port.Open(pty.SlavePath());
    port.Input();
    if (line == "gone") {
        pty.CloseMaster();
        port.Input();
    }
    if (line == "closed") port.Close();
    port.PauseFor(std::chrono::milliseconds(1000));
    QCOMPARE(port.Current(), after);
    QCOMPARE(port.Waiting(), line == "gone");
}

void TestSerialLink::openFails_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");

    const QString missing = tempDir_.filePath("ttySerialcamMissing");
    QTest::newRow("missing") << missing
                             << "cannot open " + missing +
                                    ": no such device; is the camera plugged in?";
    const QString file = tempDir_.filePath("picture.raw");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    QTest::newRow("regular file") << file << file + " is not a serial port";
    QTest::newRow("directory") << tempDir_.path() << tempDir_.path() + " is not a serial port";
    QTest::newRow("a device but not a terminal") << "/dev/null"
                                                 << "/dev/null is not a serial port";
    const QString socketPath = tempDir_.filePath("camera.sock");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, qPrintable(socketPath), sizeof address.sun_path);
    QCOMPARE(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QTest::newRow("a socket") << socketPath << socketPath + " is a socket, not a serial port";
}

void TestSerialLink::openFails() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    SerialPort port;
    try {
        port.Open(path.toStdString());
        QFAIL("opened");
    } catch (const SerialError& e) {
        QCOMPARE(QString(e.what()), error);
    }
    QVERIFY(!port.PortOpen());
    QVERIFY(!QFile::exists(LockFileOf(path.toStdString())));
}

void TestSerialLink::openAsAnotherUser_data() {
    QTest::addColumn<int>("mode");       ///< of the port's device file
    QTest::addColumn<QString>("before"); ///< what we did with the port first: "", "hold", "close"
    QTest::addColumn<QString>("result"); ///< the other user's error text; %1 stands for the port
    QTest::newRow("no permission")
        << 0600 << ""
        << "permission denied on %1: add your user to the dialout group and log in again";
    // Held by the lock on our descriptor; a pseudo-terminal gets no
    // exclusive mode, which would outlive a crash of ours.
    QTest::newRow("held") << 0666 << "hold"
                          << "%1 is in use by another program";
    QTest::newRow("free again after close") << 0666 << "close"
                                            << "opened";
}

void TestSerialLink::openAsAnotherUser() {
    QFETCH(int, mode);
    QFETCH(QString, before);
    QFETCH(QString, result);
    if (geteuid() != 0) QSKIP("opening as another user takes root; not tested");
    Pty pty;
    QCOMPARE(chmod(pty.SlavePath().c_str(), static_cast<mode_t>(mode)), 0);
    SerialPort port;
    if (!before.isEmpty()) {
        port.Open(pty.SlavePath());
        // Only the lock on the descriptor may stand in the other user's
        // way: ours are under the device's name and minicom's (pts_N).
        QVERIFY(QFile::remove(LockFileOf(pty.SlavePath())));
        QVERIFY(QFile::remove("/var/lock/LCK..pts_" +
                              QFileInfo(QString::fromStdString(pty.SlavePath())).fileName()));
        if (before == "close") port.Close();
    }
    QCOMPARE(OpenAsNobody(pty.SlavePath()), result.arg(QString::fromStdString(pty.SlavePath())));
    QVERIFY(!QFile::exists(LockFileOf(pty.SlavePath())));
}

void TestSerialLink::lockedByAnotherDescriptor() {
    // Another program holds the port by a lock on its descriptor, the guard
    // that needs no writable lock directory and holds against root as well.
    Pty pty;
    const Fd other(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    QVERIFY(other.Value >= 0);
    QCOMPARE(flock(other.Value, LOCK_EX | LOCK_NB), 0);
    SerialPort port;
    try {
        port.Open(pty.SlavePath());
        QFAIL("opened a port another program holds");
    } catch (const SerialError& e) {
        QCOMPARE(QString(e.what()),
                 QString::fromStdString(pty.SlavePath()) + " is in use by another program");
    }
    QVERIFY(!port.PortOpen());
    QCOMPARE(OpenCount(pty.SlavePath()), 1);
    QVERIFY(!QFile::exists(LockFileOf(pty.SlavePath())));
    // Nor is the other program's line left in exclusive mode.
    int exclusive = -1;
    QCOMPARE(ioctl(other.Value, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
}

namespace {
QStringList* Logged = nullptr;
void Catch(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (Logged && QByteArray(context.category) == "serialcam.serial") Logged->append(message);
}
} // namespace

void TestSerialLink::lineEventsLoggedWhenAskedFor() {
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) QSKIP("logging rules set from outside");
    QStringList logged;
    Logged = &logged;
    const QtMessageHandler before = qInstallMessageHandler(Catch);
    auto restore = qScopeGuard([&] {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(before);
        Logged = nullptr;
    });
    // Opens a line through a link, loses it (the link going with it) and
    // waits through a few tries to open it again. Returns the link.
    const QString link = tempDir_.filePath(LinkName("ttyLogged"));
    const auto loseLine = [&] {
        Pty pty;
        QFile::link(QString::fromStdString(pty.SlavePath()), link);
        SerialPort port;
        port.Open(link.toStdString());
        pty.CloseMaster();
        QFile::remove(link);
        RunEventLoop(3 * SerialPort::RetryInterval.count() + 100);
        return port.Waiting();
    };

    // Quiet unless asked for: a user's terminal shows none of it.
    QVERIFY(loseLine());
    QCOMPARE(logged, QStringList());

    QLoggingCategory::setFilterRules("serialcam.serial=true");
    QVERIFY(loseLine());
    const QString all = logged.join('\n');
    for (const QString& want :
         {link + " open as /dev/pts/", link + " went away (poll reports a hang-up)",
          link + " not back yet: cannot open " + link + ": no such device"})
        QVERIFY2(all.contains(want), qPrintable(all));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
