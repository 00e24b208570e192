// The line's counters on a made stream of known frames and stray bytes,
// however the stream is cut into reads, and always in step with the decoder.

#include "core/Decoder.h"
#include "core/LineStats.h"

#include "tests/TestFrames.h"

#include <QtTest>

#include <set>

namespace {

struct Counts {
    std::uint64_t outside, whole, shortOnes, longOnes, cut;
};

/// Counts the stream fed in the reads that end at cuts, then cuts the line;
/// checks after every read that the counters and the decoder agree on
/// whether a frame is open.
Counts CountIn(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    LineStats stats;
    DecoderState state;
    FrameBufType frameBuf;
    const DecoderOutputs outputs{[](const std::string&) {}, [] {}, [] { return 0.0; }};
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        const auto chunk = std::span(stream).subspan(from, to - from);
        stats.Count(chunk);
        ProcessReceived(state, frameBuf, chunk, outputs);
        if (stats.InFrame() != state.InFrame)
            QTest::qFail(qPrintable(QString("out of step with the decoder after byte %1").arg(to)),
                         __FILE__, __LINE__);
        from = to;
    }
    if (stats.BytesReceived != stream.size())
        QTest::qFail("bytes received miscounted", __FILE__, __LINE__);
    stats.LineCut();
    return {stats.BytesOutside, stats.Whole, stats.Short, stats.Long, stats.Cut};
}

} // namespace

class TestLineStats : public QObject {
    Q_OBJECT
  private slots:
    void countsFramesAndStrayBytes_data();
    void countsFramesAndStrayBytes();
    void cutOnlyWhenAFrameIsOpen();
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
    LineStats stats;
    stats.LineCut();
    stats.Count(Framed(RandomPixels(FramePixels, 5)));
    stats.LineCut();
    QCOMPARE(stats.Cut, std::uint64_t(0));
    // After a cut the rest of the lost frame is searched for a start.
    stats.Count(Bytes{FrameStart, 1, 2});
    stats.LineCut();
    stats.Count(Bytes{3, 4, FrameEnd});
    QCOMPARE(stats.Cut, std::uint64_t(1));
    QCOMPARE(stats.Short, std::uint64_t(0));
    QCOMPARE(stats.BytesOutside, std::uint64_t(3));
}

QTEST_APPLESS_MAIN(TestLineStats)
#include "tst_linestats.moc"
