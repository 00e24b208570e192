// The line's counters on a made stream of known frames and stray bytes,
// however the stream is cut into reads, counted from the decoder's events
// and always in step with the decoder.

#include "core/Decoder.h"
#include "core/LineStats.h"

#include "tests/TestFrames.h"

#include <QtTest>

#include <set>

namespace {

struct Counts {
    std::uint64_t outside, whole, shortOnes, longOnes, cut;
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
    return {stats.BytesOutside, stats.Whole, stats.Short, stats.Long, stats.Cut};
}

} // namespace

class TestLineStats : public QObject {
    Q_OBJECT
  private slots:
    void countsFramesAndStrayBytes_data();
    void countsFramesAndStrayBytes();
    void cutOnlyWhenAFrameIsOpen();
    void wiredBesideTheOtherOutputs();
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

QTEST_APPLESS_MAIN(TestLineStats)
#include "tst_linestats.moc"
