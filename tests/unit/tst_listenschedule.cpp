// The listening schedule against a line played out in simulated time: the
// real decoder takes what a viewer that follows the schedule would read, so
// each frame end can be checked against the moment its bytes arrived.

#include "core/line/ListenSchedule.h"
#include "tests/support/PacedLine.h"
#include "tests/support/TestFrames.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = ListenSchedule::Clock;

Bytes Frame(unsigned seed) {
    return Framed(RandomPixels(FramePixels, seed));
}

/// What a viewer following the schedule did with a line.
struct Played {
    std::vector<double>
        endLate; ///< for each frame drawn: how long after its end arrived it was read
    std::vector<double> pauses; ///< every pause taken, in seconds
    int framesPausedIn = 0;     ///< frames drawn with a pause taken since the draw before
    long reads = 0;
    double seconds = 0;
};

Played Play(const Pieces& line, int baud) {
    ListenSchedule schedule;
    DecoderState decoder;
    FrameBufType frameBuf;
    Played played;
    double now = 0;
    bool drew = false;
    const DecoderOutputs outputs{[](const std::string&) {}, [&] { drew = true; },
                                 [] { return 0.0; }};
    const Clock::time_point zero = Clock::now();
    const auto time = [&](double s) {
        return zero + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    std::size_t next = 0; // the first piece not yet read
    double pauseEnd = -1; // while paused, when the pause ends
    bool pausedSinceDraw = false;
    while (next < line.size()) {
        if (pauseEnd >= 0) {
            now = std::max(now, pauseEnd);
            pauseEnd = -1;
            schedule.Resumed(time(now));
            if (line[next].at > now) continue; // nothing came: watched from now on
        } else {
            now = std::max(now, line[next].at);
        }
        Bytes chunk;
        double lastEndAt = -1;
        for (; next < line.size() && line[next].at <= now; ++next) {
            chunk = chunk + line[next].bytes;
            if (std::find(line[next].bytes.begin(), line[next].bytes.end(), FrameEnd) !=
                line[next].bytes.end())
                lastEndAt = line[next].at;
        }
        drew = false;
        ProcessReceived(decoder, frameBuf, chunk, outputs);
        ++played.reads;
        if (drew) {
            played.endLate.push_back(now - lastEndAt);
            played.framesPausedIn += pausedSinceDraw;
            pausedSinceDraw = false;
        }
        const auto pause = schedule.After(decoder, chunk.size(), time(now), baud);
        if (pause.count() > 0) {
            played.pauses.push_back(std::chrono::duration<double>(pause).count());
            pausedSinceDraw = true;
            pauseEnd = now + played.pauses.back();
        }
    }
    played.seconds = now;
    return played;
}

Bytes Frames(int count, unsigned seed) {
    Bytes stream;
    for (int k = 0; k < count; ++k)
        stream = stream + Frame(seed + static_cast<unsigned>(k));
    return stream;
}

double Largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

Q_DECLARE_METATYPE(Pieces)

class TestListenSchedule : public QObject {
    Q_OBJECT
  private slots:
    void framesReadWhenTheirEndArrives_data();
    void framesReadWhenTheirEndArrives();
    void damagedStreamsKeepTheWaitBounded_data();
    void damagedStreamsKeepTheWaitBounded();
    void listensWhileNoFrameIsOpen();
};

void TestListenSchedule::framesReadWhenTheirEndArrives_data() {
    QTest::addColumn<Pieces>("line");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("maxReadsPerSecond"); // once the sender is trusted; 0: not checked

    const Bytes ten = Frames(10, 1);
    QTest::newRow("UART FIFO, 16-byte pieces") << Paced(ten, 16, 115200) << 115200 << 10 << 30.0;
    QTest::newRow("USB adapter, 62-byte pieces") << Paced(ten, 62, 115200) << 115200 << 10 << 30.0;
    QTest::newRow("512-byte pieces") << Paced(ten, 512, 115200) << 115200 << 10 << 30.0;
    QTest::newRow("byte by byte") << Paced(ten, 1, 115200) << 115200 << 10 << 0.0;
    QTest::newRow("5 % fast sender") << Paced(ten, 16, 115200, 1.05) << 115200 << 10 << 0.0;
    QTest::newRow("slow sender") << Paced(ten, 16, 115200, 0.5) << 115200 << 10 << 0.0;
    QTest::newRow("921600, 16-byte pieces") << Paced(ten, 16, 921600) << 921600 << 10 << 0.0;
    QTest::newRow("921600, 62-byte pieces") << Paced(ten, 62, 921600) << 921600 << 10 << 0.0;

    // Whole frames at once, 0.6 s apart: a USB device that sends a frame
    // per burst, as a pseudo-terminal hands it on, or in full-speed packets.
    Pieces pty, packets;
    for (int k = 0; k < 6; ++k) {
        const double at = 0.6 * (k + 1);
        const Bytes frame = Frame(30 + k);
        pty = pty + Pieces{{at, Bytes(frame.begin(), frame.begin() + 4096)},
                           {at + 1e-4, Bytes(frame.begin() + 4096, frame.end())}};
        packets = packets + Paced(frame, 64, 8000000, 1, at);
    }
    QTest::newRow("whole frames through a pty") << pty << 115200 << 6 << 0.0;
    // The same after frames that kept the line's pace: the first read of a
    // burst already holds more than a piece.
    const Pieces paced = Paced(Frames(3, 20), 16, 115200);
    Pieces pacedThenPty = paced;
    for (int k = 0; k < 3; ++k) {
        const double at = End(paced) + 0.6 * (k + 1);
        const Bytes frame = Frame(50 + k);
        pacedThenPty = pacedThenPty + Pieces{{at, Bytes(frame.begin(), frame.begin() + 4096)},
                                             {at + 1e-4, Bytes(frame.begin() + 4096, frame.end())}};
    }
    QTest::newRow("paced, then whole frames through a pty") << pacedThenPty << 115200 << 6 << 0.0;
    // Three frames and a half waiting already when the port is first read, and more
    // coming far faster than the line could bring them.
    const Bytes seven = Frames(7, 60);
    const auto split = seven.begin() + 3 * (FramePixels + 2) + 3000;
    const Pieces fast = Pieces{{0, Bytes(seven.begin(), split)}} +
                        Paced(Bytes(split, seven.end()), 4096, 115200, 100, 0.001);
    QTest::newRow("fast sender, frames waiting at the first read") << fast << 115200 << 5 << 0.0;
    QTest::newRow("whole frames in USB packets") << packets << 115200 << 6 << 0.0;
}

void TestListenSchedule::framesReadWhenTheirEndArrives() {
    QFETCH(Pieces, line);
    QFETCH(int, baud);
    QFETCH(int, frames);
    QFETCH(double, maxReadsPerSecond);
    const Played played = Play(line, baud);
    QCOMPARE(static_cast<int>(played.endLate.size()), frames);
    // The packets of a burst come faster than any read follows them: their
    // frame's end is read with the rest of the burst, within a packet's time.
    QVERIFY2(Largest(played.endLate) <= 1e-4,
             qPrintable(QString("an end read %1 ms late").arg(Largest(played.endLate) * 1e3)));
    QVERIFY(Largest(played.pauses) <=
            std::chrono::duration<double>(ListenSchedule::MaxPause).count());
    if (maxReadsPerSecond > 0) {
        // A sender that keeps its pace is trusted within the first frame and
        // stays trusted: every frame is paused in, the first too.
        QCOMPARE(played.framesPausedIn, frames);
        // The first frame is not watched whole: a few dozen pieces tell the pace.
        const Played first =
            Play(Pieces(line.begin(), line.begin() + static_cast<long>(line.size() / 10)), baud);
        QVERIFY2(first.reads <= static_cast<long>(line.size() / 10 / 2),
                 qPrintable(QString("%1 reads in the first frame of %2 pieces")
                                .arg(first.reads)
                                .arg(line.size() / 10)));
        const double rate = (played.reads - first.reads) / (played.seconds - first.seconds);
        QVERIFY2(rate <= maxReadsPerSecond, qPrintable(QString("%1 reads a second").arg(rate)));
    }
}

void TestListenSchedule::damagedStreamsKeepTheWaitBounded_data() {
    QTest::addColumn<Pieces>("line");
    QTest::addColumn<int>("frames");

    const Bytes a = Frame(1), b = Frame(2), c = Frame(3), d = Frame(4);
    Bytes lostEnd = a + b;
    lostEnd.erase(lostEnd.begin() + static_cast<long>(a.size()) - 1);
    Bytes lostStart = a + b + c;
    lostStart.erase(lostStart.begin() + static_cast<long>(a.size()));
    Bytes lostBytes = a + b + c + d; // an overrun: half of a frame's middle
    lostBytes.erase(lostBytes.begin() + static_cast<long>(a.size() * 2 + 100),
                    lostBytes.begin() + static_cast<long>(a.size() * 2 + 3500));
    const Bytes noise = RandomPixels(20000, 5);
    Bytes tiny = a + b;
    for (int k = 0; k < 50; ++k)
        tiny = tiny + Framed(RandomPixels(static_cast<std::size_t>(k), 9));
    tiny = tiny + c;

    QTest::newRow("lost end") << Paced(lostEnd + c, 16, 115200) << 2;
    QTest::newRow("lost start") << Paced(lostStart, 16, 115200) << 3;
    QTest::newRow("lost bytes") << Paced(lostBytes, 62, 115200) << 4;
    QTest::newRow("noise between frames") << Paced(a + b + noise + c, 16, 115200) << 3;
    QTest::newRow("frames too short") << Paced(tiny, 16, 115200) << 3 + 50;
    QTest::newRow("sender 30 % fast") << Paced(Frames(8, 7), 16, 115200, 1.3) << 8;
    // A sender that kept its pace and then sends a frame at once: that one
    // frame may wait for the pause it came in.
    const Pieces paced = Paced(Frames(3, 20), 16, 115200);
    Pieces burst = paced;
    for (int k = 0; k < 3; ++k)
        burst = burst + Paced(Frame(40 + k), 64, 8000000, 1, End(paced) + 0.6 * (k + 1));
    QTest::newRow("paced, then whole frames") << burst << 6;
}

void TestListenSchedule::damagedStreamsKeepTheWaitBounded() {
    QFETCH(Pieces, line);
    QFETCH(int, frames);
    const Played played = Play(line, 115200);
    // Pieces of a frame too short to be paused in may share a read; all
    // others are drawn, each late by no more than a pause.
    QVERIFY(static_cast<int>(played.endLate.size()) <= frames);
    QVERIFY(static_cast<int>(played.endLate.size()) >= std::min(frames, 3));
    const double maxPause = std::chrono::duration<double>(ListenSchedule::MaxPause).count();
    QVERIFY(Largest(played.endLate) <= maxPause);
    QVERIFY(Largest(played.pauses) <= maxPause);
    QVERIFY(played.reads <= static_cast<long>(line.size()));
}

void TestListenSchedule::listensWhileNoFrameIsOpen() {
    // Trusted by a frame's worth of paced bytes, then between frames, and
    // close to a frame's end.
    ListenSchedule schedule;
    DecoderState decoder;
    Clock::time_point t = Clock::now();
    for (int i = 0; i < 500; ++i) {
        t += std::chrono::microseconds(1389);
        QCOMPARE(schedule.After(decoder, 16, t, 115200).count(), 0);
    }
    decoder.InFrame = true;
    decoder.PixelRow = 0;
    decoder.PixelCol = 40;
    t += std::chrono::microseconds(1389);
    QCOMPARE(schedule.After(decoder, 16, t, 115200).count(), 0);
    decoder.PixelRow = 71;
    t += std::chrono::microseconds(1389);
    QCOMPARE(schedule.After(decoder, 16, t, 115200).count(), ListenSchedule::MaxPause.count());
    // At eight times the speed the same bytes left make a pause far shorter.
    decoder.PixelRow = 10;
    t += std::chrono::microseconds(1389);
    const auto slow = schedule.After(decoder, 16, t, 115200);
    schedule.Resumed(t + slow);
    t += slow;
    const long fast =
        schedule.After(decoder, static_cast<std::size_t>(slow.count() * 11.52), t, 921600).count();
    QVERIFY2(fast > 0 && fast <= slow.count() / 6,
             qPrintable(QString("%1 ms at 115200, %2 ms at 921600").arg(slow.count()).arg(fast)));
}

QTEST_GUILESS_MAIN(TestListenSchedule)
#include "tst_listenschedule.moc"
