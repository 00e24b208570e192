// The window on a real pseudo-terminal fed at a serial line's pace, while
// its port is left unwatched inside frames: it shows the frames a port
// watched all the time shows, the periods as they were written, and notices
// a line that goes away in a pause.

#include "core/line/ListenSchedule.h"
#include "core/render/Module1.h"
#include "tests/support/PacedLine.h"
#include "tests/support/PortChecks.h"
#include "tests/support/TestFrames.h"
#include "tests/support/WindowChecks.h"
#include "tools/sim/Pty.h"
#include "tools/sim/SteadyTime.h"
#include "window/Form1.h"
#include "window/PortChoice.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

/// Writes the pieces into the line at their times, noting when each went
/// out. Stops early when told or when the line is gone; joins when destroyed.
class PacedWriter {
  public:
    PacedWriter(Pty& pty, Pieces line) : line_(std::move(line)), writtenAt_(line_.size()) {
        thread_ = std::thread([this, &pty] {
            const double t0 = Now();
            for (std::size_t i = 0; i < line_.size() && !stop_; ++i) {
                SleepUntil(t0 + line_[i].at);
                writtenAt_[i] = Now();
                if (!pty.Write(line_[i].bytes)) break;
            }
            done_ = true;
        });
    }
    ~PacedWriter() {
        stop_ = true;
        thread_.join();
    }
    bool Done() const { return done_; }
    /// When the byte at offset of all the line's bytes went out; once Done().
    double WrittenAt(std::size_t offset) const {
        for (std::size_t i = 0; i < line_.size(); offset -= line_[i++].bytes.size())
            if (offset < line_[i].bytes.size()) return writtenAt_[i];
        return 0;
    }
    void Stop() { stop_ = true; }

  private:
    const Pieces line_;
    std::vector<double> writtenAt_;
    std::atomic<bool> stop_{false}, done_{false};
    std::thread thread_;
};

/// The 96 x 72 cells of a frame buffer that frames reach.
Bytes Cells(const FrameBufType& frameBuf) {
    Bytes cells;
    for (int r = 0; r < FrameHeight; ++r)
        for (int c = 0; c < FrameWidth; ++c)
            cells.push_back(frameBuf(r, c));
    return cells;
}

/// The frames a port watched all the time draws: each piece read on its own.
std::vector<Bytes> DrawnPieceByPiece(const Pieces& line) {
    DecoderState state;
    FrameBufType frameBuf;
    std::vector<Bytes> drawn;
    const DecoderOutputs outputs{[](const std::string&) {},
                                 [&] { drawn.push_back(Cells(frameBuf)); }, [] { return 0.0; }};
    for (const Piece& piece : line)
        ProcessReceived(state, frameBuf, piece.bytes, outputs);
    return drawn;
}

Bytes FramesBackToBack(int count, unsigned seed, std::vector<std::size_t>* starts = nullptr) {
    Bytes stream;
    for (int k = 0; k < count; ++k) {
        if (starts) starts->push_back(stream.size());
        stream = stream + Framed(RandomPixels(FramePixels, seed + static_cast<unsigned>(k)));
    }
    return stream;
}

/// Where one frame is now on screen: the last one drawn.
Bytes LastPixels(const std::vector<Bytes>& drawn) {
    Bytes pixels(FramePixels);
    const Bytes& cells = drawn.back();
    // Cells are row-major from row 0; line L of the stream is row 71 - L, column 95 - p.
    for (int k = 0; k < FramePixels; ++k)
        pixels[k] = cells[(71 - k / FrameWidth) * FrameWidth + 95 - k % FrameWidth];
    return pixels;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::size_t>)
Q_DECLARE_METATYPE(Pieces)

class TestListening : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void showsWhatAWatchedPortShows_data();
    void showsWhatAWatchedPortShows();
    void lineGoneInAPause_data();
    void lineGoneInAPause();
    void newLineLearntAfresh_data();
    void newLineLearntAfresh();
};

/// The checks of time below tell a start read as it comes from one read
/// after a pause of 100 ms. On a machine busy with other work the scheduler
/// can keep a thread waiting for tens of milliseconds, which looks like
/// such a pause: where it may (as root), this test's threads go first, the
/// writer's too, which is started from this one.
void TestListening::initTestCase() {
    if (geteuid() == 0) setpriority(PRIO_PROCESS, 0, -10);
}

void TestListening::showsWhatAWatchedPortShows_data() {
    QTest::addColumn<Pieces>("line");
    QTest::addColumn<std::vector<std::size_t>>("starts"); // where periods are checked; else none
    QTest::addColumn<bool>(
        "batched"); // the body of a frame must be read in far fewer reads than pieces

    const Bytes a = Framed(RandomPixels(FramePixels, 1)), b = Framed(RandomPixels(FramePixels, 2)),
                c = Framed(RandomPixels(FramePixels, 3)), d = Framed(RandomPixels(FramePixels, 4));
    std::vector<std::size_t> starts;
    const Bytes four = FramesBackToBack(4, 10, &starts);
    QTest::newRow("16-byte pieces") << Paced(four, 16, 115200) << starts << true;
    QTest::newRow("62-byte pieces") << Paced(four, 62, 115200) << starts << true;
    // A read for every byte is slow in a sanitized build: only the frames are checked.
    QTest::newRow("byte by byte") << Paced(four, 1, 115200) << std::vector<std::size_t>{} << true;
    QTest::newRow("whole frames") << Paced(four, FramePixels + 2, 115200) << starts << false;
    // Frames that kept the line's pace, then frames sent at once in two
    // writes, as a USB device may hand a frame on in bursts.
    std::vector<std::size_t> burstStarts;
    Pieces bursts = Paced(FramesBackToBack(2, 20, &burstStarts), 16, 115200);
    for (int k = 0; k < 2; ++k) {
        const Bytes frame = Framed(RandomPixels(FramePixels, 30 + k));
        const double at = bursts.back().at + 0.6;
        burstStarts.push_back(Joined(bursts).size());
        bursts = bursts + Pieces{{at, Bytes(frame.begin(), frame.begin() + 2048)},
                                 {at + 0.002, Bytes(frame.begin() + 2048, frame.end())}};
    }
    QTest::newRow("paced, then bursts") << bursts << burstStarts << false;

    Bytes lostEnd = a + b + c + d;
    lostEnd.erase(lostEnd.begin() + static_cast<long>(2 * a.size()) - 1);
    Bytes lostStart = a + b + c + d;
    lostStart.erase(lostStart.begin() + static_cast<long>(2 * a.size()));
    Bytes lostBytes = a + b + c + d;
    lostBytes.erase(lostBytes.begin() + static_cast<long>(2 * a.size() + 100),
                    lostBytes.begin() + static_cast<long>(2 * a.size() + 3500));
    const std::vector<std::size_t> none;
    QTest::newRow("lost end") << Paced(lostEnd, 16, 115200) << none << false;
    QTest::newRow("lost start") << Paced(lostStart, 16, 115200) << none << false;
    QTest::newRow("lost bytes") << Paced(lostBytes, 62, 115200) << none << false;
    QTest::newRow("noise between frames")
        << Paced(a + b + RandomPixels(3000, 5) + c + d, 16, 115200) << none << false;
    QTest::newRow("sender 30 % fast") << Paced(four, 16, 115200, 1.3) << none << false;
    QTest::newRow("sender at half speed")
        << Paced(FramesBackToBack(3, 40), 62, 115200, 0.5) << none << false;
}

void TestListening::showsWhatAWatchedPortShows() {
    QFETCH(Pieces, line);
    QFETCH(std::vector<std::size_t>, starts);
    QFETCH(bool, batched);
    const std::vector<Bytes> expected = DrawnPieceByPiece(line);

    Pty pty;
    std::vector<double> startsRead; // the clock is read once at each start marker taken
    Form1 form(pty.SlavePath(), [&startsRead] {
        startsRead.push_back(Now());
        return SteadySeconds();
    });
    std::vector<Bytes> drawn;
    std::vector<double> drawnAt;
    QSignalSpy reads(&form.Session().Port(), &SerialPort::BytesWaiting);
    qsizetype readsBeforeFirstDraw = -1;
    connect(&form, &Form1::FrameShown, [&] {
        drawn.push_back(Cells(FrameBuf));
        drawnAt.push_back(Now());
        if (readsBeforeFirstDraw < 0) readsBeforeFirstDraw = reads.count();
    });
    PacedWriter writer(pty, line);
    const int seconds = static_cast<int>(line.back().at) + 10;
    QVERIFY(
        WaitFor([&] { return writer.Done() && drawn.size() >= expected.size(); }, seconds * 1000));
    // Anything late to come would still be on its way: give it a moment.
    QTest::qWait(200);

    QCOMPARE(drawn.size(), expected.size());
    for (std::size_t k = 0; k < drawn.size(); ++k)
        QVERIFY2(drawn[k] == expected[k], qPrintable(QString("frame %1 differs").arg(k)));
    QVERIFY(ShowsFrame(form, LastPixels(drawn)));
    // Each start is read as it comes: the periods are those written.
    for (std::size_t n = 1; n < starts.size(); ++n) {
        const double written = writer.WrittenAt(starts[n]) - writer.WrittenAt(starts[n - 1]);
        const double read = startsRead.at(n) - startsRead.at(n - 1);
        // A start read after a pause would be up to 100 ms late; this leaves
        // room for a busy machine, or a sanitized build on a small one.
        QVERIFY2(std::abs(read - written) < 0.040,
                 qPrintable(QString("starts %1 and %2 read %3 s apart, written %4 s apart")
                                .arg(n - 1)
                                .arg(n)
                                .arg(read)
                                .arg(written)));
    }
    // Each end is read as it comes, not when a pause is over: a pause here
    // would last 100 ms, this bound leaves room for a busy machine.
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const double late = drawnAt[n] - writer.WrittenAt(starts[n] + FramePixels + 1);
        QVERIFY2(
            late < 0.050,
            qPrintable(
                QString("frame %1 drawn %2 ms after its end was written").arg(n).arg(late * 1e3)));
    }
    if (batched) {
        // The first frame is watched whole, until the sender is seen to keep the line's pace.
        const qsizetype later = reads.count() - readsBeforeFirstDraw;
        const std::size_t pieces = line.size() - line.size() / 4;
        QVERIFY2(static_cast<std::size_t>(later) * 8 < pieces,
                 qPrintable(QString("%1 reads for the last %2 pieces").arg(later).arg(pieces)));
    }
}

void TestListening::lineGoneInAPause_data() {
    QTest::addColumn<bool>("hangUp"); // else the other side closes
    QTest::newRow("hang-up") << true;
    QTest::newRow("other side closed") << false;
}

void TestListening::lineGoneInAPause() {
    QFETCH(bool, hangUp);
    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy dropped(&form.Session().Port(), &SerialPort::LineDropped);
    PacedWriter writer(pty, Paced(FramesBackToBack(3, 30), 16, 115200));
    // The first frame is watched whole; in the second the port rests.
    QVERIFY(WaitFor([&] { return !form.Session().Port().Listening(); }, 5000));
    if (hangUp) {
        const int err = HangUp(pty.SlavePath());
        if (err == EPERM) QSKIP("hanging up a terminal needs CAP_SYS_ADMIN");
        QCOMPARE(err, 0);
    } else {
        writer.Stop();
        while (!writer.Done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pty.CloseMaster();
    }
    QVERIFY(!form.Session().Port().Listening());
    QVERIFY(WaitFor([&] { return dropped.count() > 0; }, 5000));
    QVERIFY(form.Session().Port().Waiting());
    writer.Stop();
}

void TestListening::newLineLearntAfresh_data() {
    /// How the line is taken afresh after one whose sender kept the line's pace.
    QTest::addColumn<QString>("how");
    QTest::newRow("another port chosen") << "other";
    QTest::newRow("the same port chosen again") << "same";
    QTest::newRow("the line back after a hang-up") << "back";
}

void TestListening::newLineLearntAfresh() {
    // Whatever sends on a line taken afresh is not known to keep its pace:
    // the port rests only once a few pieces of its own came at the line's
    // pace, as on the first line, and then inside its first frame.
    QFETCH(QString, how);
    if (how == "back" && geteuid() != 0) QSKIP("hanging up a line takes root; not tested");
    Pty first, second;
    Form1 form(first.SlavePath());
    int shown = 0;
    connect(&form, &Form1::FrameShown, [&] { ++shown; });
    {
        // All of it read, so nothing from this sender is left for the next line.
        PacedWriter writer(first, Paced(FramesBackToBack(3, 50), 16, 115200));
        QVERIFY(WaitFor([&] { return !form.Session().Port().Listening(); }, 5000));
        QVERIFY(WaitFor([&] { return writer.Done() && shown == 3; }, 10000));
    }
    Pty& next = how == "other" ? second : first;
    if (how == "back") {
        QSignalSpy back(&form.Session().Port(), &SerialPort::LineBack);
        const int err = HangUp(first.SlavePath());
        if (err == EPERM) QSKIP("hanging up a terminal needs CAP_SYS_ADMIN");
        QCOMPARE(err, 0);
        QVERIFY(WaitFor([&] { return back.count() == 1; }, 5000));
    } else {
        form.findChild<PortChoice*>("Choice")->Choose(next.SlavePath(), 115200);
        QVERIFY(form.Session().Port().Listening());
    }
    const std::uint64_t readBefore = form.Session().Stats.BytesReceived;
    std::optional<std::uint64_t> readAtFirstRest;
    connect(&form.Session().Port(), &SerialPort::StateChanged, [&](SerialPort::State state) {
        if (state == SerialPort::State::Paused && !readAtFirstRest)
            readAtFirstRest = form.Session().Stats.BytesReceived - readBefore;
    });
    shown = 0;
    const Bytes pixels = RandomPixels(FramePixels, 60);
    PacedWriter writer(next, Paced(Framed(pixels), 16, 115200));
    QVERIFY(WaitFor([&] { return shown == 1; }, 5000));
    QVERIFY(ShowsFrame(form, pixels));
    QVERIFY2(readAtFirstRest, "the port never rested inside the new line's first frame");
    QVERIFY2(*readAtFirstRest >= ListenSchedule::PaceEvidence,
             qPrintable(
                 QString("the port rested after %1 bytes of the new line").arg(*readAtFirstRest)));
}

QTEST_MAIN(TestListening)
#include "tst_listening.moc"
