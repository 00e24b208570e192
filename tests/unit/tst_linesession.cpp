// A session's journey without a window: bytes from a real pseudo-terminal
// or from a recording, through the decoder, into the counters and the
// history, on the clock of the source in use, with each source's states
// told the same way.

#include "core/recording/RecordingIndex.h"
#include "core/render/Module1.h"
#include "line/LineSession.h"
#include "line/LineSource.h"
#include "line/recording/RecordingPlayer.h"
#include "tests/support/LineWriter.h"
#include "tests/support/PacedLine.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SourceState = LineSource::State;

/// Frames of the given seeds, one read each, gap seconds apart, written as a
/// recording and its index at path.
void WriteRecording(const std::string& path, const std::vector<unsigned>& seeds, double gap) {
    Bytes bytes;
    std::string index = IndexHeader(1797895757000000);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        index += IndexLine({bytes.size(), gap * double(i)});
        bytes = bytes + Framed(RandomPixels(FramePixels, seeds[i]));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(IndexPathOf(path), std::ios::binary) << index;
}

/// Steps the recording that plays to its end, frame by frame; false when it does not end.
bool StepToTheEnd(LineSession& session) {
    RecordingPlayer* player = session.Player();
    player->Pause();
    for (int steps = 0; steps < 100000 && !player->AtEnd(); ++steps)
        player->StepForward();
    return player->AtEnd();
}

/// Whether wanted comes in seen in its order, with others between.
bool InOrder(const std::vector<SourceState>& seen, const QList<int>& wanted) {
    qsizetype next = 0;
    for (SourceState state : seen)
        if (next < wanted.size() && int(state) == wanted[next]) ++next;
    return next == wanted.size();
}

QString Names(const std::vector<SourceState>& states) {
    QStringList names;
    for (SourceState state : states)
        names << QMetaEnum::fromType<SourceState>().valueToKey(int(state));
    return names.join(", ");
}

} // namespace

class TestLineSession : public QObject {
    Q_OBJECT
  private slots:
    void everyFrameThatEndsIsKept_data();
    void everyFrameThatEndsIsKept();
    void sourcesToldTheSameWay_data();
    void sourcesToldTheSameWay();
    void clockOfTheSourceInUse();
    void lineDroppedCutsTheFrame();
    void errorInHandlingIsHandedOver();
    void seekShowsTheFrameThere_data();
    void seekShowsTheFrameThere();
    void indexThatEndsEarlyPacesTheRest();
    void resumeKeepsTheRecordedGap();
    void hostileRecordingStepsBounded_data();
    void hostileRecordingStepsBounded();
};

void TestLineSession::everyFrameThatEndsIsKept_data() {
    // Each write with the clock's reading at its start markers; frames of
    // 6912 pixels unless a length is given.
    QTest::addColumn<QList<int>>("framesPerWrite");
    QTest::addColumn<QList<double>>("clockAtWrite");
    QTest::addColumn<QList<int>>("pixelsPerFrame");

    QTest::newRow("one frame a write")
        << QList<int>{1, 1, 1} << QList<double>{10, 10.6, 11.25} << QList<int>{6912, 6912, 6912};
    // Only the last of a write is drawn; all three are kept, the clock read
    // once for each of their starts.
    QTest::newRow("three ending in one write")
        << QList<int>{1, 3} << QList<double>{5, 7.5} << QList<int>{6912, 6912, 6912, 6912};
    QTest::newRow("short and long frames")
        << QList<int>{1, 1, 1} << QList<double>{1, 2, 3} << QList<int>{6912, 100, 7000};
}

void TestLineSession::everyFrameThatEndsIsKept() {
    QFETCH(QList<int>, framesPerWrite);
    QFETCH(QList<double>, clockAtWrite);
    QFETCH(QList<int>, pixelsPerFrame);

    Pty pty;
    double now = 0;
    LineSession session([&now] { return now; });
    session.Load(pty.SlavePath(), 115200);
    QSignalSpy kept(&session, &LineSession::FrameKept);
    std::vector<Bytes> sent;
    std::vector<double> startedAt;
    const auto before = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype w = 0; w < framesPerWrite.size(); ++w) {
        now = clockAtWrite[w];
        Bytes write;
        for (int f = 0; f < framesPerWrite[w]; ++f) {
            sent.push_back(RandomPixels(pixelsPerFrame[sent.size()], 300 + sent.size()));
            startedAt.push_back(now);
            write = write + Framed(sent.back());
        }
        Writer writer(pty, write);
        QTRY_COMPARE(session.History.Size(), sent.size());
    }
    const auto after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(kept.count(), qsizetype(sent.size()));

    // What FrameBuf held at each end, so also the cells a short frame left.
    FrameBufType model;
    for (std::size_t n = 0; n < sent.size(); ++n) {
        for (std::size_t i = 0; i < sent[n].size(); ++i)
            model(std::max(71 - int(i / 96), 0), 95 - int(i % 96)) = sent[n][i];
        const KeptFrame& frame = session.History.At(n);
        QCOMPARE(frame.Number, std::uint64_t(n + 1));
        QVERIFY2(frame.Pixels == PictureOf(model), qPrintable(QString("frame %1").arg(n)));
        QCOMPARE(frame.PixelsSent, std::uint64_t(sent[n].size()));
        QCOMPARE(frame.Period.has_value(), n > 0);
        if (n > 0) QCOMPARE(*frame.Period, startedAt[n] - startedAt[n - 1]);
        QVERIFY(frame.WallMs >= before && frame.WallMs <= after);
        if (n > 0) QVERIFY(frame.EndedAt >= session.History.At(n - 1).EndedAt);
    }
}

void TestLineSession::sourcesToldTheSameWay_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<int>>("states"); // told in this order, others between
    // Half a frame: the port rests for the rest to come, then the line goes.
    QTest::newRow("the port") << "port"
                              << QList<int>{int(SourceState::Delivering), int(SourceState::Paused),
                                            int(SourceState::Away), int(SourceState::Closed)};
    QTest::newRow("a recording") << "recording"
                                 << QList<int>{int(SourceState::Delivering),
                                               int(SourceState::Paused), int(SourceState::Ended)};
}

void TestLineSession::sourcesToldTheSameWay() {
    QFETCH(QString, source);
    QFETCH(QList<int>, states);

    LineSession session;
    std::vector<SourceState> seen;
    QSignalSpy changed(&session, &LineSession::StateChanged);
    QTemporaryDir dir;
    auto pty = std::make_unique<Pty>();
    const auto told = [&](LineSource& in) {
        QObject::connect(&in, &LineSource::Changed, [&seen](SourceState s) { seen.push_back(s); });
    };
    if (source == "port") {
        told(session.Port());
        session.Load(pty->SlavePath(), 115200);
        QCOMPARE(&session.Source(), static_cast<LineSource*>(&session.Port()));
        // Two frames at the line's own pace, as an adapter hands them on:
        // once a frame's worth came so, the port rests inside the next.
        const Bytes frames =
            Framed(RandomPixels(FramePixels, 5)) + Framed(RandomPixels(FramePixels, 6));
        std::thread writer([&pty, line = Paced(frames, 62, 115200)] {
            const auto start = std::chrono::steady_clock::now();
            for (const Piece& piece : line) {
                std::this_thread::sleep_until(start + std::chrono::duration<double>(piece.at));
                pty->Write(piece.bytes);
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(session.Stats.Whole, std::uint64_t(2), 10000);
        writer.join();
        pty.reset();
        QTRY_COMPARE(session.Source().SourceState(), SourceState::Away);
        session.Unload();
    } else {
        const std::string path = dir.filePath("three.rec").toStdString();
        WriteRecording(path, {1, 2, 3}, 0.5);
        session.Load("", 115200);
        QObject::connect(&session, &LineSession::PlayerChanged, [&](RecordingPlayer* player) {
            if (player) told(*player);
        });
        session.PlayRecording(path);
        QCOMPARE(&session.Source(), static_cast<LineSource*>(session.Player()));
        QVERIFY(StepToTheEnd(session));
        QCOMPARE(session.Source().SourceState(), SourceState::Ended);
    }
    QVERIFY2(InOrder(seen, states), qPrintable(Names(seen)));
    QVERIFY(changed.count() >= states.size());
}

/// Live frames are timed on the clock handed in, played ones on the
/// recording's, and live again after the recording with no period across.
void TestLineSession::clockOfTheSourceInUse() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("played.rec").toStdString();
    WriteRecording(path, {1, 2, 3}, 0.5);
    Pty pty;
    double now = 100;
    LineSession session([&now] { return now; });
    session.Load(pty.SlavePath(), 115200);
    const auto send = [&](double at, unsigned seed, std::size_t kept) {
        now = at;
        Writer writer(pty, Framed(RandomPixels(FramePixels, seed)));
        QTRY_COMPARE(session.History.Size(), kept);
    };
    send(100, 7, 1);
    send(100.25, 8, 2);
    QCOMPARE(*session.History.At(1).Period, 0.25);

    session.PlayRecording(path);
    QVERIFY(!session.Port().PortOpen());
    QVERIFY(StepToTheEnd(session));
    QCOMPARE(session.History.Size(), std::size_t(5));
    QVERIFY(!session.History.At(2).Period); // the time before it was not the recording's
    for (std::size_t i = 2; i < 5; ++i) {
        const KeptFrame& frame = session.History.At(i);
        QCOMPARE(frame.EndedAt, 0.5 * double(i - 2));
        QCOMPARE(frame.WallMs, std::int64_t(1797895757000 + 500 * (i - 2)));
        if (i > 2) QCOMPARE(*frame.Period, 0.5);
    }

    session.Port().Open(pty.SlavePath(), 115200);
    session.PortOpened(115200);
    QVERIFY(!session.Player());
    QCOMPARE(&session.Source(), static_cast<LineSource*>(&session.Port()));
    send(200, 9, 6);
    send(200.75, 10, 7);
    QVERIFY(!session.History.At(5).Period); // the recording's clock is not the line's
    QCOMPARE(*session.History.At(6).Period, 0.75);
    QCOMPARE(session.Stats.Whole, std::uint64_t(2));
}

/// A frame open when the line goes is cut and counted so; the line is waited for.
void TestLineSession::lineDroppedCutsTheFrame() {
    auto pty = std::make_unique<Pty>();
    LineSession session;
    session.Load(pty->SlavePath(), 115200);
    pty->Write(Framed(RandomPixels(FramePixels, 3)));
    const Bytes cut = Framed(RandomPixels(FramePixels, 4));
    pty->Write(std::span(cut).first(2000));
    QTRY_VERIFY(session.Decoder.InFrame);
    pty.reset();
    QTRY_VERIFY(session.Port().Waiting());
    QVERIFY(!session.Decoder.InFrame);
    QCOMPARE(session.Stats.Whole, std::uint64_t(1));
    QCOMPARE(session.Stats.Cut, std::uint64_t(1));
    QCOMPARE(session.History.Size(), std::size_t(1));
    session.Unload();
}

/// What escapes the drawing of a frame is handed over, not unwound through Qt's event loop.
void TestLineSession::errorInHandlingIsHandedOver() {
    Pty pty;
    LineSession session;
    session.Load(pty.SlavePath(), 115200);
    QObject::connect(&session, &LineSession::FrameComplete,
                     [] { throw std::runtime_error("no room to draw the frame"); });
    QSignalSpy fatal(&session, &LineSession::FatalError);
    pty.Write(Framed(RandomPixels(FramePixels, 13)));
    QTRY_COMPARE(fatal.count(), 1);
    QCOMPARE(fatal[0][0].toString(), QString("no room to draw the frame"));
}

void TestLineSession::seekShowsTheFrameThere_data() {
    QTest::addColumn<bool>("indexed"); // else paced at the line's speed: 0.6 s a frame
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("frame"); // of ten, on screen after the seek
    // Frames half a second apart: the first that begins there or later.
    QTest::newRow("the start") << true << 0.0 << 0;
    QTest::newRow("before the start") << true << -3.0 << 0;
    QTest::newRow("at a frame") << true << 0.5 << 1;
    QTest::newRow("between frames") << true << 0.6 << 2;
    QTest::newRow("just before a frame") << true << 2.49 << 5;
    QTest::newRow("the last") << true << 4.5 << 9;
    QTest::newRow("beyond the end") << true << 100.0 << 9;
    QTest::newRow("paced, the start") << false << 0.0 << 0;
    QTest::newRow("paced, inside a frame") << false << 1.0 << 2;
    QTest::newRow("paced, at a frame") << false << 6914 * 3 * 10 / 115200.0 << 3;
}

/// Seeking while paused shows the frame there at once, and steps go on from it.
void TestLineSession::seekShowsTheFrameThere() {
    QFETCH(bool, indexed);
    QFETCH(double, seconds);
    QFETCH(int, frame);
    QTemporaryDir dir;
    const std::string path = dir.filePath("ten.rec").toStdString();
    const std::vector<unsigned> seeds{20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    WriteRecording(path, seeds, 0.5);
    if (!indexed) QVERIFY(QFile::remove(QString::fromStdString(IndexPathOf(path))));
    LineSession session;
    session.Load("", 115200);
    session.PlayRecording(path);
    RecordingPlayer& player = *session.Player();
    player.Pause();
    player.StepForward();
    player.StepForward();
    player.SeekTo(seconds);
    QVERIFY(player.Paused());
    const auto picture = [&](int n) {
        FrameBufType model;
        const Bytes pixels = RandomPixels(FramePixels, seeds[n]);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            model(71 - int(i / 96), 95 - int(i % 96)) = pixels[i];
        return PictureOf(model);
    };
    // What the window draws: a frame shown again is not kept twice.
    QVERIFY(PictureOf(FrameBuf) == picture(frame));
    // It plays on from there: the next step is the next frame.
    if (frame < 9) {
        player.StepForward();
        QVERIFY(PictureOf(FrameBuf) == picture(frame + 1));
    }
}

/// An index that ends well but before its recording: the rest comes at
/// the line's pace, the length counts it, and that is said once.
void TestLineSession::indexThatEndsEarlyPacesTheRest() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("early.rec").toStdString();
    std::vector<unsigned> seeds;
    for (unsigned i = 0; i < 20; ++i)
        seeds.push_back(60 + i);
    WriteRecording(path, seeds, 0.5);
    // The index of the first five reads alone, each line whole.
    std::string index;
    {
        std::ifstream in(IndexPathOf(path));
        std::string line;
        for (int lines = 0; lines < 6 && std::getline(in, line); ++lines)
            index += line + '\n';
    }
    std::ofstream(IndexPathOf(path), std::ios::binary | std::ios::trunc) << index;
    LineSession session;
    session.Load("", 115200);
    QSignalSpy warned(&session, &LineSession::Warned);
    session.PlayRecording(path);
    const double frameTime = 6914 * 10 / 115200.0;
    // The fifth read's bytes and all after it, at the line's pace.
    QCOMPARE(session.Player()->Duration(), 2.0 + 16 * frameTime);
    QVERIFY(StepToTheEnd(session));
    QCOMPARE(session.History.Size(), std::size_t(20));
    for (std::size_t i = 5; i < 20; ++i)
        QVERIFY2(std::abs(*session.History.At(i).Period - frameTime) < 1e-6,
                 qPrintable(QString("frame %1: %2 s").arg(i).arg(*session.History.At(i).Period)));
    QCOMPARE(warned.count(), 1);
    QCOMPARE(warned[0][0].toString(),
             "the index " + QString::fromStdString(IndexPathOf(path)) +
                 " ends at byte 27656 of the recording's 138280; the rest plays at the line's "
                 "pace");
}

/// A resume after a step goes on from the frame on screen: the next frame
/// comes after the recorded gap, not at once.
void TestLineSession::resumeKeepsTheRecordedGap() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("gaps.rec").toStdString();
    WriteRecording(path, {1, 2, 3}, 1.0);
    LineSession session;
    session.Load("", 115200);
    session.PlayRecording(path);
    RecordingPlayer& player = *session.Player();
    player.Pause();
    player.StepForward();
    QCOMPARE(session.History.Size(), std::size_t(1));
    player.Resume();
    QTest::qWait(400);
    QCOMPARE(session.History.Size(), std::size_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(session.History.Size(), std::size_t(2), 5000);
}

void TestLineSession::hostileRecordingStepsBounded_data() {
    QTest::addColumn<QString>("kind");
    // A megabyte of end markers: each once cut a piece and read a block again.
    QTest::newRow("a megabyte of end markers") << "markers";
    // Sparse gigabytes of nothing after one frame.
    QTest::newRow("gigabytes of zeros") << "sparse";
    // An index of one line a byte and no end marker: it was loaded whole at the end.
    QTest::newRow("an index of one line a byte") << "dense index";
}

/// A step over bytes that make no picture hands over a bounded stretch in
/// a bounded number of pieces, holds a bounded part of the index, says so,
/// and the next step goes on from there.
void TestLineSession::hostileRecordingStepsBounded() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const std::string path = dir.filePath("hostile.rec").toStdString();
    std::uint64_t before = 0; // bytes of a frame ahead of the hostile part
    if (kind == "markers") {
        std::ofstream(path, std::ios::binary) << std::string(1 << 20, char(255));
    } else if (kind == "sparse") {
        const Bytes frame = Framed(RandomPixels(FramePixels, 9));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        before = frame.size();
        if (::truncate(path.c_str(), off_t(20) << 30) != 0) QSKIP("no sparse file here");
    } else {
        constexpr std::uint64_t Size = 1 << 20;
        std::ofstream(path, std::ios::binary) << std::string(Size, char(7));
        std::ofstream index(IndexPathOf(path), std::ios::binary);
        index << IndexHeader(1797895757000000);
        for (std::uint64_t at = 0; at < Size; ++at)
            index << IndexLine({at, double(at) * 1e-5});
    }
    LineSession session;
    session.Load("", 115200);
    QSignalSpy warned(&session, &LineSession::Warned);
    session.PlayRecording(path);
    RecordingPlayer& player = *session.Player();
    std::size_t pieces = 0, mostHeld = 0;
    QObject::connect(&player, &LineSource::BytesWaiting, [&] {
        ++pieces;
        mostHeld = std::max(mostHeld, player.ReadsHeld());
    });
    player.Pause();
    if (before > 0) {
        player.StepForward();
        QCOMPARE(session.History.Size(), std::size_t(1));
    }
    for (int step = 1; step <= 2; ++step) {
        pieces = 0;
        player.StepForward();
        QVERIFY(!player.AtEnd());
        QVERIFY(player.StepFoundNone());
        QCOMPARE(session.Stats.BytesReceived, before + step * RecordingPlayer::StepReach);
        QVERIFY2(pieces <= RecordingPlayer::StepReach / RecordingPlayer::BlockSize + 1,
                 qPrintable(QString("%1 pieces in a step").arg(pieces)));
        QVERIFY2(mostHeld <= RecordingPlayer::BlockSize + 2,
                 qPrintable(QString("%1 reads of the index held").arg(mostHeld)));
    }
    QCOMPARE(warned.count(), 1);
    QVERIFY(
        warned[0][0].toString().startsWith("no picture in 256 KB of the recording hostile.rec"));
}

QTEST_GUILESS_MAIN(TestLineSession)
#include "tst_linesession.moc"
