// The frame stream decoder against the frame format: where each pixel byte
// lands, how frames are found however the stream is cut, and the period text.

#include "core/decode/Decoder.h"
#include "core/decode/PeriodText.h"

#include "tests/support/TestFrames.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

/// A decoder as the window holds it right after loading, with a clock the
/// test sets and a record of what reached the two outputs.
struct Harness {
    DecoderState state;
    FrameBufType frameBuf;
    double now = 45296.25;
    std::vector<std::string> texts;
    std::vector<FrameBufType> drawn; ///< FrameBuf as it was at each draw
    DecoderOutputs outputs{
        [this](const std::string& text) { texts.push_back(text); },
        [this] { drawn.push_back(frameBuf); },
        [this] { return now; },
    };

    QStringList
        events; ///< the frame events and the two outputs, in order, once LogEvents is called

    /// Wires the four frame events and logs them with the draws and period texts.
    void LogEvents() {
        outputs.SetPeriodText = [this](const std::string& text) {
            texts.push_back(text);
            events << "text " + QString::fromStdString(text);
        };
        outputs.FrameComplete = [this] {
            drawn.push_back(frameBuf);
            events << "drawn";
        };
        outputs.FrameStarted = [this] { events << "started"; };
        outputs.FrameEnded = [this](std::uint64_t pixels) {
            events << QString("ended %1").arg(pixels);
        };
        outputs.FrameCut = [this] { events << "cut"; };
        outputs.BytesSkipped = [this](std::size_t bytes) {
            events << QString("skipped %1").arg(bytes);
        };
    }

    void Feed(const Bytes& chunk) { ProcessReceived(state, frameBuf, chunk, outputs); }
    void Feed(const Bytes& bytes, std::size_t from, std::size_t to) {
        ProcessReceived(state, frameBuf, std::span(bytes).subspan(from, to - from), outputs);
    }
};

FrameBufType Filled(std::uint8_t value) {
    FrameBufType buf;
    buf.Cells.fill(value);
    return buf;
}

/// Where pixel byte k of a frame belongs.
int RowOf(std::size_t k) {
    return FrameHeight - 1 - static_cast<int>(k / FrameWidth);
}
int ColOf(std::size_t k) {
    return FrameWidth - 1 - static_cast<int>(k % FrameWidth);
}

void CompareFrame(const FrameBufType& buf, const Bytes& pixels) {
    for (std::size_t k = 0; k < pixels.size(); ++k)
        if (buf(RowOf(k), ColOf(k)) != pixels[k])
            QFAIL(qPrintable(QString("pixel %1 at (%2, %3) is %4, sent %5")
                                 .arg(k)
                                 .arg(RowOf(k))
                                 .arg(ColOf(k))
                                 .arg(buf(RowOf(k), ColOf(k)))
                                 .arg(pixels[k])));
}

/// Cells outside rows 0..71, columns 0..95 are never touched.
void CompareOutside(const FrameBufType& buf, std::uint8_t value) {
    for (int r = 0; r < FrameBufType::Side; ++r)
        for (int c = 0; c < FrameBufType::Side; ++c)
            if ((r >= FrameHeight || c >= FrameWidth) && buf(r, c) != value)
                QFAIL(qPrintable(
                    QString("cell (%1, %2) outside the frame was written").arg(r).arg(c)));
}

} // namespace

class TestDecoder : public QObject {
    Q_OBJECT
  private slots:
    void wholeFrameFromInitialState();
    void sameFrameCutAtEveryPosition();
    void bytesBeforeStartAreIgnored();
    void startFollowedByEnd();
    void surplusPixelsGoToRowZero();
    void shortFrameLeavesOldValues();
    void startMarkerInsideFrameIsPixel();
    void severalFramesInOneChunk();
    void frameStartAfterEndInSameChunk();
    void frameEvents_data();
    void frameEvents();
    void cutKeepsTheLastStart();
    void period_data();
    void period();
    void periodText_data();
    void periodText();
};

void TestDecoder::wholeFrameFromInitialState() {
    Harness h;
    h.frameBuf = Filled(7);
    const Bytes pixels = RandomPixels(FramePixels, 1);
    h.Feed(Framed(pixels));

    QCOMPARE(h.drawn.size(), 1u);
    CompareFrame(h.frameBuf, pixels);
    CompareOutside(h.frameBuf, 7);
    // Nothing started before: no period, and the label keeps its text. The
    // start's time is kept for the next one.
    QVERIFY(h.texts.empty());
    QVERIFY(h.state.StartSeen);
    QCOMPARE(h.state.LastStartTime, 45296.25);
    QVERIFY(!h.state.InFrame);
    QVERIFY(h.state.RxText.empty());
}

void TestDecoder::sameFrameCutAtEveryPosition() {
    const Bytes pixels = RandomPixels(FramePixels, 2);
    const Bytes frame = Framed(pixels);
    Harness whole;
    whole.Feed(frame);
    // Events are per frame, not per read: however the frame is cut, the same ones.
    const QStringList events{"started", QString("ended %1").arg(FramePixels), "drawn"};

    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
        Harness h;
        h.LogEvents();
        h.Feed(frame, 0, cut);
        h.Feed(frame, cut, frame.size());
        QCOMPARE(h.drawn.size(), 1u);
        QVERIFY2(h.frameBuf.Cells == whole.frameBuf.Cells,
                 qPrintable(QString("cut at %1").arg(cut)));
        QCOMPARE(h.events, events);
    }
    // And one byte at a time.
    Harness h;
    h.LogEvents();
    for (std::size_t i = 0; i < frame.size(); ++i)
        h.Feed(frame, i, i + 1);
    QCOMPARE(h.drawn.size(), 1u);
    QVERIFY(h.frameBuf.Cells == whole.frameBuf.Cells);
    QCOMPARE(h.events, events);
}

void TestDecoder::bytesBeforeStartAreIgnored() {
    // Every value but the start marker, the end marker included, before the first start.
    Bytes noise;
    for (int v = 0; v < 256; ++v)
        if (v != FrameStart) noise.push_back(static_cast<std::uint8_t>(v));
    const Bytes pixels = RandomPixels(FramePixels, 3);

    Harness h;
    h.Feed(noise);
    QVERIFY(h.drawn.empty());
    QVERIFY(h.texts.empty());
    QVERIFY(h.frameBuf.Cells == FrameBufType{}.Cells);
    h.Feed(noise + Framed(pixels));
    QCOMPARE(h.drawn.size(), 1u);
    CompareFrame(h.frameBuf, pixels);
}

void TestDecoder::startFollowedByEnd() {
    Harness h;
    h.frameBuf = Filled(9);
    h.Feed({FrameStart, FrameEnd});
    QCOMPARE(h.drawn.size(), 1u);
    QVERIFY(h.frameBuf.Cells == Filled(9).Cells);
    h.Feed({FrameStart, FrameEnd});
    QCOMPARE(h.drawn.size(), 2u);
    QCOMPARE(h.texts.size(), 1u);
}

void TestDecoder::surplusPixelsGoToRowZero() {
    const Bytes pixels = RandomPixels(FramePixels + FrameWidth + 5, 4);
    Harness h;
    h.Feed(Framed(pixels));
    QCOMPARE(h.drawn.size(), 1u);

    // Rows 1..71 hold lines 0..70.
    CompareFrame(h.frameBuf, Bytes(pixels.begin(), pixels.begin() + FramePixels - FrameWidth));
    const std::size_t lastFive = FramePixels + FrameWidth;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(h.frameBuf(0, 95 - i), pixels[lastFive + i]);
    // Columns 90..0 keep the last 91 bytes of the first surplus pass.
    for (int col = 90; col >= 0; --col)
        QCOMPARE(h.frameBuf(0, col), pixels[FramePixels + (95 - col)]);
    QCOMPARE(h.state.PixelRow, 0);
}

void TestDecoder::shortFrameLeavesOldValues() {
    const Bytes pixels = RandomPixels(100, 5);
    Harness h;
    h.frameBuf = Filled(1);
    h.Feed(Framed(pixels));
    QCOMPARE(h.drawn.size(), 1u);
    CompareFrame(h.frameBuf, pixels);
    int written = 0;
    for (int r = 0; r < FrameBufType::Side; ++r)
        for (int c = 0; c < FrameBufType::Side; ++c)
            if (h.frameBuf(r, c) != 1) {
                QVERIFY(r == 71 || (r == 70 && c >= 92));
                ++written;
            }
    QVERIFY(written <= 100); // random pixels may equal the old value
}

void TestDecoder::startMarkerInsideFrameIsPixel() {
    Bytes pixels(FramePixels, 10);
    pixels[0] = pixels[500] = pixels[FramePixels - 1] = FrameStart;
    Harness h;
    h.Feed({FrameStart, FrameEnd});
    h.Feed(Framed(pixels));
    QCOMPARE(h.texts.size(), 1u); // the second start's, and none from inside
    QCOMPARE(h.drawn.size(), 2u);
    CompareFrame(h.frameBuf, pixels);
}

void TestDecoder::severalFramesInOneChunk() {
    const Bytes a = Framed(RandomPixels(FramePixels, 6));
    const Bytes bPixels = RandomPixels(FramePixels, 7);
    const Bytes cPixels = RandomPixels(FramePixels, 8);
    const Bytes b = Framed(bPixels);
    const Bytes c = Framed(cPixels);
    const std::size_t aCut = 3000, cCut = 4000;

    Harness h;
    h.Feed(a, 0, aCut);
    QVERIFY(h.drawn.empty());
    // The end of A, all of B and the start of C in one read: B is drawn.
    h.Feed(Bytes(a.begin() + aCut, a.end()) + b + Bytes(c.begin(), c.begin() + cCut));
    QCOMPARE(h.drawn.size(), 1u);
    CompareFrame(h.drawn[0], bPixels);
    QCOMPARE(h.texts.size(), 2u); // starts of B and C; A's was the first
    QVERIFY(h.state.InFrame);
    // C goes on in the next read.
    h.Feed(c, cCut, c.size());
    QCOMPARE(h.drawn.size(), 2u);
    CompareFrame(h.drawn[1], cPixels);
}

void TestDecoder::frameStartAfterEndInSameChunk() {
    // The next frame's start marker shares a read with the previous end: the
    // frame must still be drawn in place, not shifted to a pixel 253.
    Bytes pixels = RandomPixels(FramePixels, 9);
    pixels[10] = FrameStart;
    const Bytes frame = Framed(pixels);
    Harness h;
    h.Feed(Framed(RandomPixels(FramePixels, 10)) + Bytes(frame.begin(), frame.begin() + 5));
    h.Feed(frame, 5, frame.size());
    QCOMPARE(h.drawn.size(), 2u);
    CompareFrame(h.drawn[1], pixels);
}

void TestDecoder::frameEvents_data() {
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<std::vector<std::size_t>>("reads"); ///< where each read ends
    QTest::addColumn<int>("cutAfter"); ///< the read after which the line is cut; -1: none
    QTest::addColumn<QStringList>("events");

    const Bytes noise{0, 7, FrameEnd, 254, 1};
    const Bytes whole = Framed(RandomPixels(FramePixels, 20));
    const QString ended = QString("ended %1").arg(FramePixels);
    // The clock goes on half a second at each start.
    QTest::newRow("noise, then a whole frame")
        << noise + whole << std::vector<std::size_t>{noise.size() + whole.size()} << -1
        << QStringList{"skipped 5", "started", ended, "drawn"};
    QTest::newRow("noise in three reads, the last with the start")
        << noise + whole << std::vector<std::size_t>{2, 3, noise.size() + whole.size()} << -1
        << QStringList{"skipped 2", "skipped 1", "skipped 2", "started", ended, "drawn"};
    // Every frame that ends is told, each before the one draw of the read.
    const Bytes three = Framed(RandomPixels(100, 21)) + Bytes{9, 9} +
                        Framed(RandomPixels(FramePixels + 101, 22)) + Bytes{FrameStart, FrameEnd};
    QTest::newRow("short, long and empty frames in one read")
        << three << std::vector<std::size_t>{three.size()} << -1
        << QStringList{"started",    "ended 100", "skipped 2", "started", "text 0.5",
                       "ended 7013", "started",   "text 0.5",  "ended 0", "drawn"};
    QTest::newRow("an end and the next start in one read")
        << whole + whole << std::vector<std::size_t>{whole.size() + 10, 2 * whole.size()} << -1
        << QStringList{"started", ended, "drawn", "started", "text 0.5", ended, "drawn"};
    // A frame the line loses is cut once; the rest of it, end marker and
    // all, is passed over in the search for the next start.
    const Bytes lost = Bytes{FrameStart, 1, 2} + Bytes{3, 4, FrameEnd} + whole;
    QTest::newRow("a frame cut halfway")
        << lost << std::vector<std::size_t>{3, lost.size()} << 0
        << QStringList{"started", "cut", "skipped 3", "started", "text 0.5", ended, "drawn"};
    QTest::newRow("a cut with no frame open") << whole << std::vector<std::size_t>{whole.size()}
                                              << 0 << QStringList{"started", ended, "drawn"};
    QTest::newRow("a cut between noise and the start")
        << noise + whole << std::vector<std::size_t>{3, noise.size() + whole.size()} << 0
        << QStringList{"skipped 3", "skipped 2", "started", ended, "drawn"};
    QTest::newRow("a frame that never ends")
        << Bytes{FrameStart} + RandomPixels(20000, 23) << std::vector<std::size_t>{4096, 20001}
        << -1 << QStringList{"started"};
    QTest::newRow("nothing") << Bytes{} << std::vector<std::size_t>{0} << 0 << QStringList{};
}

void TestDecoder::frameEvents() {
    QFETCH(Bytes, stream);
    QFETCH(std::vector<std::size_t>, reads);
    QFETCH(int, cutAfter);
    QFETCH(QStringList, events);

    Harness h;
    h.LogEvents();
    h.outputs.Clock = [&h] { return h.now += 0.5; };
    std::size_t from = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        h.Feed(stream, from, reads[i]);
        if (static_cast<int>(i) == cutAfter) {
            CutFrame(h.state, h.outputs);
            QVERIFY(!h.state.InFrame);
        }
        from = reads[i];
    }
    QCOMPARE(h.events, events);
}

void TestDecoder::cutKeepsTheLastStart() {
    // The period goes on from the start of the frame that was cut, and a
    // second cut finds nothing open.
    Harness h;
    h.LogEvents();
    h.now = 100;
    h.Feed({FrameStart, 1, 2});
    CutFrame(h.state, h.outputs);
    CutFrame(h.state, h.outputs);
    QCOMPARE(h.state.LastStartTime, 100.0);
    QVERIFY(h.state.StartSeen);
    h.now = 101.5;
    h.Feed({FrameStart, FrameEnd});
    QCOMPARE(h.events, QStringList({"started", "cut", "started", "text 1.5", "ended 0", "drawn"}));
    // With no events wired a cut still closes the frame.
    Harness quiet;
    quiet.Feed({FrameStart, 1});
    CutFrame(quiet.state, quiet.outputs);
    QVERIFY(!quiet.state.InFrame);
    quiet.Feed({2, FrameEnd});
    QVERIFY(quiet.drawn.empty());
}

void TestDecoder::period_data() {
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("text");

    QTest::newRow("one second") << 100.0 << 101.0 << "."
                                << "1";
    QTest::newRow("quarter, comma") << 100.0 << 100.25 << ","
                                    << "0,25";
    QTest::newRow("across midnight") << 86399.9 << 0.1 << "."
                                     << "0.2";
    QTest::newRow("from midnight") << 86399.75 << 0.0 << "."
                                   << "0.25";
    // Late in the day a float time of day is only good to ~8 ms.
    QTest::newRow("late in the day") << 86000.5 << 86000.5 + 1.0 / 3 << "."
                                     << "0.3333333";
    QTest::newRow("same instant") << 500.0 << 500.0 << "."
                                  << "0";
}

void TestDecoder::period() {
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, text);

    Harness h;
    h.outputs.DecimalPoint = decimalPoint.toStdString();
    h.now = first;
    h.Feed({FrameStart, FrameEnd});
    h.now = second;
    h.Feed({FrameStart, 1, 2, 3});
    QCOMPARE(h.texts.size(), 1u);
    QCOMPARE(QString::fromStdString(h.texts[0]), text);
    QCOMPARE(h.state.LastStartTime, second);
}

void TestDecoder::periodText_data() {
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("text");

    QTest::newRow("quarter") << 0.25f << "."
                             << "0.25";
    QTest::newRow("whole") << 2.0f << "."
                           << "2";
    QTest::newRow("third") << 1.0f / 3 << "."
                           << "0.3333333";
    QTest::newRow("negative") << -1.5f << "."
                              << "-1.5";
    QTest::newRow("time of day") << 45296.25f << "."
                                 << "45296.25";
    QTest::newRow("no group separator") << 41234.56f << "."
                                        << "41234.56";
    QTest::newRow("seven digits") << 1234567.0f << "."
                                  << "1234567";
    QTest::newRow("comma") << 0.25f << ","
                           << "0,25";
    QTest::newRow("multi-byte separator") << 0.5f << "\u066B"
                                          << "0\u066B5";
}

void TestDecoder::periodText() {
    QFETCH(float, seconds);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PeriodText(seconds, decimalPoint.toStdString())), text);
}

QTEST_APPLESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
