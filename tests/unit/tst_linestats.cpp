// The line's counters on a made stream of known frames and stray bytes,
// however the stream is cut into reads, counted from the decoder's events
// and always in step with the decoder.

#include "core/decode/Decoder.h"
#include "core/line/LineStats.h"

#include "tests/support/TestFrames.h"

#include <QtTest>

#include <set>

namespace {

struct Counts {
    std::uint64_t outside, whole, shortOnes, longOnes, cut;
    std::optional<std::uint64_t> lastShort, lastLong;
};

/// The decoder with the line's counters wired into its events, as the
/// window holds them: every read counted, then decoded.
struct CountedLine {
    LineStats stats;
    DecoderState state;
    FrameBufType frameBuf;
    DecoderOutputs outputs = [this] {
        DecoderOutputs wired{[](const std::string&) {}, [] {}, [] { return 0.0; }};
        stats.CountFrom(wired);
        return wired;
    }();

    CountedLine() = default;
    CountedLine(const CountedLine&) = delete; // the events count into this one

    void Read(std::span<const std::uint8_t> bytes) {
        stats.Received(bytes.size());
        ProcessReceived(state, frameBuf, bytes, outputs);
    }
    void Cut() { CutFrame(state, outputs); }
};

/// Counts the stream fed in the reads that end at cuts, then cuts the line;
/// checks after every read that the counters and the decoder agree on
/// whether a frame is open.
Counts CountIn(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    CountedLine line;
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        line.Read(std::span(stream).subspan(from, to - from));
        if (line.stats.InFrame() != line.state.InFrame)
            QTest::qFail(qPrintable(QString("out of step with the decoder after byte %1").arg(to)),
                         __FILE__, __LINE__);
        from = to;
    }
    if (line.stats.BytesReceived != stream.size())
        QTest::qFail("bytes received miscounted", __FILE__, __LINE__);
    line.Cut();
    const LineStats& stats = line.stats;
    return {stats.BytesOutside, stats.Whole,           stats.Short,         stats.Long,
            stats.Cut,          stats.LastShortPixels, stats.LastLongPixels};
}

} // namespace

class TestLineStats : public QObject {
    Q_OBJECT
  private slots:
    void countsFramesAndStrayBytes_data();
    void countsFramesAndStrayBytes();
    void cutOnlyWhenAFrameIsOpen();
    void wiredBesideTheOtherOutputs();
    void ratesOverRecentSeconds_data();
    void ratesOverRecentSeconds();
    void restartForAnotherLine();
};

void TestLineStats::countsFramesAndStrayBytes_data() {
    // Noise (an end marker among it, which counts as stray), a whole frame,
    // more noise, a short frame, a long one, an empty one, and a frame the
    // line loses halfway.
    const Bytes noise{0, 7, FrameEnd, 254, 1};
    const Bytes stream = noise + Framed(RandomPixels(FramePixels, 1)) + Bytes{9, 9, 9} +
                         Framed(RandomPixels(100, 2)) +
                         Framed(RandomPixels(FramePixels + FrameWidth + 5, 3)) +
                         Bytes{FrameStart, FrameEnd} + Bytes{FrameEnd, 4} + Bytes{FrameStart} +
                         RandomPixels(3000, 4);

    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<std::vector<std::size_t>>("cuts");
    QTest::newRow("one read") << stream << std::vector<std::size_t>{stream.size()};
    std::vector<std::size_t> bytewise;
    for (std::size_t i = 1; i <= stream.size(); ++i)
        bytewise.push_back(i);
    QTest::newRow("a byte at a time") << stream << bytewise;
    // Two reads, cut just before, at and just after every marker, and at
    // the 6912th pixel of each frame.
    std::set<std::size_t> places;
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (stream[i] == FrameStart || stream[i] == FrameEnd)
            for (std::size_t at : {i, i + 1, i + 2, i + 1 + FramePixels})
                if (at > 0 && at < stream.size()) places.insert(at);
    for (std::size_t at : places)
        QTest::addRow("cut at %zu", at) << stream << std::vector<std::size_t>{at, stream.size()};
}

void TestLineStats::countsFramesAndStrayBytes() {
    QFETCH(Bytes, stream);
    QFETCH(std::vector<std::size_t>, cuts);
    const Counts c = CountIn(stream, cuts);
    // The 3000 pixel bytes of the lost frame are inside it, not outside.
    QCOMPARE(c.outside, std::uint64_t(5 + 3 + 2));
    QCOMPARE(c.whole, std::uint64_t(1));
    QCOMPARE(c.shortOnes, std::uint64_t(2));
    QCOMPARE(c.longOnes, std::uint64_t(1));
    QCOMPARE(c.cut, std::uint64_t(1));
    // The empty frame came after the one of 100 pixels.
    QCOMPARE(c.lastShort, std::optional<std::uint64_t>(0));
    QCOMPARE(c.lastLong, std::optional<std::uint64_t>(FramePixels + FrameWidth + 5));
}

void TestLineStats::cutOnlyWhenAFrameIsOpen() {
    CountedLine line;
    const LineStats& stats = line.stats;
    line.Cut();
    line.Read(Framed(RandomPixels(FramePixels, 5)));
    line.Cut();
    QCOMPARE(stats.Cut, std::uint64_t(0));
    // After a cut the rest of the lost frame is searched for a start.
    line.Read(Bytes{FrameStart, 1, 2});
    line.Cut();
    line.Read(Bytes{3, 4, FrameEnd});
    QCOMPARE(stats.Cut, std::uint64_t(1));
    QCOMPARE(stats.Short, std::uint64_t(0));
    QCOMPARE(stats.BytesOutside, std::uint64_t(3));
}

void TestLineStats::wiredBesideTheOtherOutputs() {
    // Counting leaves the outputs it does not own as they were.
    int draws = 0, texts = 0;
    DecoderOutputs outputs{[&texts](const std::string&) { ++texts; }, [&draws] { ++draws; },
                           [] { return 7.0; }, ","};
    LineStats stats;
    stats.CountFrom(outputs);
    QCOMPARE(outputs.DecimalPoint, std::string(","));
    DecoderState state;
    FrameBufType frameBuf;
    const Bytes two = Bytes{1} + Framed(RandomPixels(FramePixels, 6)) + Framed(Bytes{});
    ProcessReceived(state, frameBuf, two, outputs);
    QCOMPARE(draws, 1);
    QCOMPARE(texts, 1);
    QCOMPARE(outputs.Clock(), 7.0);
    QCOMPARE(stats.Whole, std::uint64_t(1));
    QCOMPARE(stats.Short, std::uint64_t(1));
    QCOMPARE(stats.BytesOutside, std::uint64_t(1));
    // The bytes read are the reader's to count (Received), not the decoder's.
    QCOMPARE(StatsSentence(stats),
             std::string("0 bytes, 1 whole frame, 1 short, 0 long, 0 cut, 1 bytes outside frames"));
}

void TestLineStats::ratesOverRecentSeconds_data() {
    // A flow of arrivals (every so many seconds, so much each, the first
    // of every few moved earlier or later), read at many moments of its
    // last seconds: the rate expected within so many percent, never above
    // what the line carries.
    QTest::addColumn<double>("every");
    QTest::addColumn<std::uint64_t>("amount");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<bool>("frames");
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("within");
    const double frameTime = 6914 * 10 / 115200.0;
    QTest::newRow("frames back to back at 115200")
        << frameTime << std::uint64_t(1) << 0.0 << true << 115200 << 1 / frameTime << 0.01;
    QTest::newRow("frames at 115200, read late and early")
        << frameTime << std::uint64_t(1) << 0.02 << true << 115200 << 1 / frameTime << 0.01;
    QTest::newRow("a camera at 0.45 frames a second")
        << 1 / 0.45 << std::uint64_t(1) << 0.0 << true << 115200 << 0.45 << 0.01;
    QTest::newRow("frames back to back at 19200") << 6914 * 10 / 19200.0 << std::uint64_t(1) << 0.0
                                                  << true << 19200 << 19200 / 69140.0 << 0.01;
    QTest::newRow("16-byte reads at 115200")
        << 16 / 11520.0 << std::uint64_t(16) << 0.0 << false << 115200 << 11520.0 << 0.01;
    QTest::newRow("reads after 100 ms pauses at 115200")
        << 0.1 << std::uint64_t(1152) << 0.0 << false << 115200 << 11520.0 << 0.01;
    QTest::newRow("reads after the longest pauses at 115200")
        << 0.25 << std::uint64_t(2880) << 0.0 << false << 115200 << 11520.0 << 0.01;
    // Reads bunched by a busy machine look faster than the line: never above it.
    QTest::newRow("bunched reads at 115200")
        << 0.1 << std::uint64_t(1152) << 0.03 << false << 115200 << 11520.0 << 0.03;
    QTest::newRow("bunched reads at 9600")
        << 0.25 << std::uint64_t(240) << 0.08 << false << 9600 << 960.0 << 0.03;
}

void TestLineStats::ratesOverRecentSeconds() {
    QFETCH(double, every);
    QFETCH(std::uint64_t, amount);
    QFETCH(double, jitter);
    QFETCH(bool, frames);
    QFETCH(int, baud);
    QFETCH(double, rate);
    QFETCH(double, within);
    double now = 100;
    LineStats stats;
    stats.TimeBy([&now] { return now; });
    QVERIFY(!stats.BytesPerSecond(baud) && !stats.FramesPerSecond());
    const auto measured = [&] {
        return frames ? stats.FramesPerSecond() : stats.BytesPerSecond(baud);
    };
    const double until = 100 + 30;
    const double start = now;
    for (int i = 0;; ++i) {
        const double due = start + i * every;
        if (due > until) break;
        // Every third arrival moved: a read taken late, or the next one early.
        const double at = due + (i % 3 == 0 ? jitter : i % 3 == 1 ? -jitter : 0);
        // Read back at moments between arrivals, in the flow's last seconds.
        for (double moment = now; moment < at && due > until - 8; moment += every / 7) {
            now = moment;
            const std::optional<double> got = measured();
            QVERIFY2(got && std::abs(*got / rate - 1) < within && (frames || *got <= baud / 10.0),
                     qPrintable(QString("%1 a second at %2 s").arg(got.value_or(-1)).arg(now)));
        }
        now = std::max(now, at);
        if (frames)
            stats.Ended(FramePixels);
        else
            stats.Received(amount);
    }
    // When the flow stops, the rate falls with the time since, down to none to speak of.
    const double last = now;
    double before = *measured();
    for (double after : {1.0, 3.0, 10.0, 60.0, 600.0}) {
        now = last + std::max(after, 2 * every);
        const double got = measured().value_or(0);
        QVERIFY2(got <= before, qPrintable(QString("%1 a second %2 s after").arg(got).arg(after)));
        before = got;
    }
    QVERIFY(before < rate / 100);
}

void TestLineStats::restartForAnotherLine() {
    double now = 5;
    CountedLine line;
    line.stats.TimeBy([&now] { return now; });
    const LineStats& stats = line.stats;
    for (int i = 0; i < 3; ++i, now += 0.6)
        line.Read(Framed(RandomPixels(i == 1 ? 100 : FramePixels, 7)));
    line.Read(Bytes{FrameStart, 1});
    QCOMPARE(stats.Since(), 1.8);
    QVERIFY(stats.FramesPerSecond() && stats.BytesPerSecond(115200));
    QCOMPARE(stats.LastShortPixels, std::optional<std::uint64_t>(100));
    line.Cut();
    line.stats.Restart();
    QCOMPARE(
        StatsSentence(stats),
        std::string("0 bytes, 0 whole frames, 0 short, 0 long, 0 cut, 0 bytes outside frames"));
    QVERIFY(!stats.FramesPerSecond() && !stats.BytesPerSecond(115200) && !stats.InFrame());
    QVERIFY(!stats.LastShortPixels && !stats.LastLongPixels);
    QCOMPARE(stats.Since(), 0.0);
    // Still counting, and still on the clock it was given.
    now += 2.5;
    line.Read(Framed(RandomPixels(FramePixels + 1, 8)));
    QCOMPARE(stats.Long, std::uint64_t(1));
    QCOMPARE(stats.LastLongPixels, std::optional<std::uint64_t>(FramePixels + 1));
    QCOMPARE(stats.Since(), 2.5);
    QCOMPARE(FrameSizeSentence(100), std::string("100 pixels between markers, expected 6912"));
    QCOMPARE(FrameSizeSentence(1), std::string("1 pixel between markers, expected 6912"));
}

QTEST_APPLESS_MAIN(TestLineStats)
#include "tst_linestats.moc"
