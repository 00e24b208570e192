// The Qt-free pieces the inspector reads: the ring of frames that went by,
// the figures of a frame or a region, and the colour tables.

#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"
#include "core/render/Palette.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

using MakePicture = std::function<std::uint8_t(int row, int col)>;

// Calls value once for each frame cell and packs the results a row at a time, so row 1, column 0
// lands at index 96. The lambdas passed in may return int. The result narrows to eight bits, so a
// formula has to stay within 0..255 or it wraps.
FramePicture Made(const MakePicture& value) {
    FramePicture picture;
    for (int row = 0; row < FrameHeight; ++row)
        for (int col = 0; col < FrameWidth; ++col)
            picture[row * FrameWidth + col] = value(row, col);
    return picture;
}

/// The figures worked out the plain way, pixel by pixel, to hold StatsOf to.
PixelStats Counted(const FramePicture& picture, long long row0, long long col0, long long rows,
                   long long cols) {
    PixelStats stats;
    double sum = 0;
    // Both start just outside the byte range, so the first pixel counted replaces both.
    int lowest = 256, highest = -1;
    // The end is taken from the unclipped start, so a region hanging over the top or left edge
    // loses those rows instead of sliding into the frame: start -3 with 5 rows leaves rows 0 and
    // 1. The long long sums keep large corners and sizes from overflowing.
    for (long long row = std::max(row0, 0LL); row < std::min(row0 + rows, 72LL); ++row)
        for (long long col = std::max(col0, 0LL); col < std::min(col0 + cols, 96LL); ++col) {
            const int v = picture[row * FrameWidth + col];
            ++stats.Histogram[v];
            ++stats.Count;
            sum += v;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    // With no pixels the mean would divide by zero, and 256 and -1 would narrow to 0 and 255.
    // Returning here leaves the figures as PixelStats initialises them.
    if (stats.Count == 0) return stats;
    stats.Min = static_cast<std::uint8_t>(lowest);
    stats.Max = static_cast<std::uint8_t>(highest);
    stats.Mean = sum / stats.Count;
    // The spread needs the finished mean, so it takes a second pass, over the histogram instead of
    // the pixels. It divides by the full count, not count minus one: two pixels of 94 and two of
    // 95 give squares of 1, a variance of 0.25 and a deviation of 0.5.
    double squares = 0;
    for (int v = 0; v < 256; ++v)
        squares += stats.Histogram[v] * (v - stats.Mean) * (v - stats.Mean);
    stats.StdDev = std::sqrt(squares / stats.Count);
    return stats;
}

} // namespace

// QTest data columns carry their values through Qt's meta-type system, so the types used in
// addColumn and QFETCH are declared to it, at global scope and ahead of their first use.
Q_DECLARE_METATYPE(FramePicture)
Q_DECLARE_METATYPE(PaletteKind)

class TestFrameFigures : public QObject {
    Q_OBJECT
  private slots:
    // QtTest pairs slots by name: a slot ending in _data fills the table, and the slot without the
    // suffix runs once for each row of it.
    void statsOfMadeFrames_data();
    void statsOfMadeFrames();
    void pictureOfTheFrameBuffer();
    void ringDropsTheOldestAtItsBound_data();
    void ringDropsTheOldestAtItsBound();
    void paletteEnds_data();
    void paletteEnds();
    void grayOverTheFullRangeIsTheMainWindowsMapping();
    void rangeSpreadsValuesBetweenItsEnds_data();
    void rangeSpreadsValuesBetweenItsEnds();
};

void TestFrameFigures::statsOfMadeFrames_data() {
    QTest::addColumn<FramePicture>("picture");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    // What is known without counting, beside the plain count.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("stdDev");

    const FramePicture uniform = Made([](int, int) { return 100; });
    const FramePicture bright = Made([](int r, int c) { return r == 10 && c == 20 ? 250 : 0; });
    const FramePicture ramp = Made([](int, int c) { return static_cast<std::uint8_t>(c); });
    const FramePicture corners =
        Made([](int r, int c) { return static_cast<std::uint8_t>((r * 7 + c * 3) % 254); });
    const int all = FramePixels;

    QTest::newRow("uniform") << uniform << 0 << 0 << 72 << 96 << all << 100 << 100 << 100.0 << 0.0;
    // The deviation here is the root of the mean square less the squared mean. Only one pixel is
    // not zero, so both terms come from 250 alone.
    QTest::newRow("one bright pixel")
        << bright << 0 << 0 << 72 << 96 << all << 0 << 250 << 250.0 / all
        << std::sqrt(250.0 * 250 / all - (250.0 / all) * (250.0 / all));
    // Rows 9..11 and columns 19..21 put the bright pixel at (10, 20) in the centre of nine.
    QTest::newRow("one bright pixel, region around it")
        << bright << 9 << 19 << 3 << 3 << 9 << 0 << 250 << 250.0 / 9
        << std::sqrt(250.0 * 250 / 9 - (250.0 / 9) * (250.0 / 9));
    // Columns 0..95 each once a row: mean 47.5, deviation sqrt((96^2 - 1) / 12).
    QTest::newRow("ramp") << ramp << 0 << 0 << 72 << 96 << all << 0 << 95 << 47.5
                          << std::sqrt((96.0 * 96 - 1) / 12);
    // Rows 70..74 and columns 94..98 clip to rows 70..71 and columns 94..95. The four pixels left
    // are 94, 95, 94 and 95.
    QTest::newRow("region over the bottom right edge")
        << ramp << 70 << 94 << 5 << 5 << 4 << 94 << 95 << 94.5 << 0.5;
    // Only rows 0..1 and columns 0..1 are inside, with the values 0, 3, 7 and 10. Their mean is 5
    // and their variance (25 + 4 + 4 + 25) / 4 = 14.5.
    QTest::newRow("region over the top left edge")
        << corners << -3 << -2 << 5 << 4 << 4 << 0 << 10 << 5.0 << std::sqrt(14.5);
    QTest::newRow("region wholly outside")
        << ramp << 72 << 0 << 5 << 5 << 0 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("region of no size") << ramp << 5 << 5 << 0 << 3 << 0 << 0 << 0 << 0.0 << 0.0;
    // Each side runs from -2000000000 to 100000000, which covers the whole frame. The product of
    // the two sizes would not fit in 32 bits, so the count has to come from the clipped part.
    QTest::newRow("region larger than any frame")
        << uniform << -2000000000 << -2000000000 << 2100000000 << 2100000000 << all << 100 << 100
        << 100.0 << 0.0;
}

void TestFrameFigures::statsOfMadeFrames() {
    QFETCH(FramePicture, picture);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, count);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(double, mean);
    QFETCH(double, stdDev);

    const PixelStats stats = StatsOf(picture, PixelRegion{row, col, rows, cols});
    // QCOMPARE wants the same type on both sides, hence the casts to the int of the columns.
    QCOMPARE(int(stats.Count), count);
    QCOMPARE(int(stats.Min), min);
    QCOMPARE(int(stats.Max), max);
    // An absolute tolerance is used because some expected values are 0, where a relative
    // comparison is of little use, and because sums taken in another order may round differently.
    QVERIFY2(std::abs(stats.Mean - mean) < 1e-9, qPrintable(QString::number(stats.Mean)));
    QVERIFY2(std::abs(stats.StdDev - stdDev) < 1e-9, qPrintable(QString::number(stats.StdDev)));
    // The histogram and the rest agree with a plain count of the region.
    const PixelStats counted = Counted(picture, row, col, rows, cols);
    QVERIFY(stats.Histogram == counted.Histogram);
    QVERIFY(std::abs(stats.StdDev - counted.StdDev) < 1e-9);
    // Each pixel belongs to exactly one bin, so the bins must add up to the clipped count, not to
    // rows times cols.
    std::uint64_t histogramTotal = 0;
    for (std::uint32_t n : stats.Histogram)
        histogramTotal += n;
    QCOMPARE(histogramTotal, std::uint64_t(count));
}

void TestFrameFigures::pictureOfTheFrameBuffer() {
    // FrameBuf is indexed (row, column) with the row varying fastest; the
    // picture is packed a row at a time.
    FrameBufType frameBuf;
    // The whole square buffer is filled, cells outside the frame too, so a picture packed with the
    // wrong stride picks up wrong values. Rows step by 3 and columns by 1, which makes swapped
    // indices show. The sum can pass 255 and wraps: (71, 95) gives 308, stored as 52, hence the
    // mask in the check below.
    for (int row = 0; row < FrameBufType::Side; ++row)
        for (int col = 0; col < FrameBufType::Side; ++col)
            frameBuf(row, col) = static_cast<std::uint8_t>(row * 3 + col);
    const FramePicture picture = PictureOf(frameBuf);
    for (int row = 0; row < FrameHeight; ++row)
        for (int col = 0; col < FrameWidth; ++col)
            QCOMPARE(int(picture[row * FrameWidth + col]), (row * 3 + col) & 0xff);
}

void TestFrameFigures::ringDropsTheOldestAtItsBound_data() {
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("boundAfter"); ///< set after keeping; 0 leaves it
    QTest::addColumn<int>("oldest");     ///< number of the oldest still kept
    QTest::addColumn<int>("size");

    QTest::newRow("under the bound") << 5 << 3 << 0 << 1 << 3;
    QTest::newRow("at the bound") << 5 << 5 << 0 << 1 << 5;
    // Frames are numbered from 1, so the oldest left is kept - size + 1: twelve frames in a ring
    // of five leave 8..12.
    QTest::newRow("past the bound") << 5 << 12 << 0 << 8 << 5;
    QTest::newRow("bound of one") << 1 << 4 << 0 << 4 << 1;
    QTest::newRow("bound of none is one") << 0 << 3 << 0 << 3 << 1;
    // Frames 1..8 all fit at first. Lowering the bound to 3 drops the five oldest at once and
    // leaves 6..8.
    QTest::newRow("bound lowered") << 10 << 8 << 3 << 6 << 3;
    // A bound of 2 has already dropped frames 1 and 2, and raising it does not bring them back.
    QTest::newRow("bound raised") << 2 << 4 << 6 << 3 << 2;
}

void TestFrameFigures::ringDropsTheOldestAtItsBound() {
    QFETCH(int, bound);
    QFETCH(int, kept);
    QFETCH(int, boundAfter);
    QFETCH(int, oldest);
    QFETCH(int, size);

    FrameHistory history(bound);
    QVERIFY(history.Empty());
    for (int n = 1; n <= kept; ++n) {
        // Every pixel holds the frame's own number, so a slot that mixed one frame's picture with
        // another's figures would be noticed.
        FramePicture pixels;
        pixels.fill(static_cast<std::uint8_t>(n));
        // The first frame has no earlier start to measure from, so its period is empty. The others
        // get distinct values, such as 2.5 for frame 2.
        const std::optional<double> period = n == 1 ? std::nullopt : std::optional<double>(0.5 + n);
        // The returned reference is read before the next Keep, which may drop that frame; with a
        // bound of one it does.
        const KeptFrame& frame = history.Keep(pixels, n * 10.0, 1000 * n, period, 6900 + n);
        QCOMPARE(frame.Number, std::uint64_t(n));
    }
    if (boundAfter) history.SetBound(boundAfter);

    QCOMPARE(int(history.Size()), size);
    QCOMPARE(history.KeptSoFar(), std::uint64_t(kept));
    QCOMPARE(history.Newest().Number, std::uint64_t(kept));
    // Index 0 is the oldest frame and size - 1 the newest. IndexOf must be the exact inverse of At
    // for each frame still held.
    for (int index = 0; index < size; ++index) {
        const KeptFrame& frame = history.At(index);
        const int n = oldest + index;
        QCOMPARE(frame.Number, std::uint64_t(n));
        QCOMPARE(int(frame.Pixels.front()), n);
        QCOMPARE(int(frame.Pixels.back()), n);
        QCOMPARE(frame.EndedAt, n * 10.0);
        QCOMPARE(frame.WallMs, std::int64_t(1000 * n));
        QCOMPARE(frame.Period.has_value(), n != 1);
        if (frame.Period) QCOMPARE(*frame.Period, 0.5 + n);
        QCOMPARE(frame.PixelsSent, std::uint64_t(6900 + n));
        QCOMPARE(history.IndexOf(n), std::optional<std::size_t>(index));
    }
    // The numbers just outside the held span have no index. Where nothing was dropped, oldest - 1
    // is 0, a number no frame gets.
    QCOMPARE(history.IndexOf(oldest - 1), std::nullopt);
    QCOMPARE(history.IndexOf(kept + 1), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, history.At(size));

    history.Clear();
    QVERIFY(history.Empty());
    QCOMPARE(history.KeptSoFar(), std::uint64_t(kept)); // numbers are never reused
    QCOMPARE(history.Keep(FramePicture{}, 0, 0, {}, 0).Number, std::uint64_t(kept + 1));
}

void TestFrameFigures::paletteEnds_data() {
    QTest::addColumn<PaletteKind>("kind");
    QTest::addColumn<QString>("name");
    // Colours are packed as alpha, red, green and blue from the top byte down, so the leading ff
    // means opaque.
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("last");

    QTest::newRow("gray") << PaletteKind::Gray << "Gray" << 0xff000000u << 0xffffffffu;
    QTest::newRow("inverted gray")
        << PaletteKind::InvertedGray << "Inverted gray" << 0xffffffffu << 0xff000000u;
    // viridis's published ends, #440154 and #fde725.
    QTest::newRow("viridis") << PaletteKind::Viridis << "Viridis" << 0xff440154u << 0xfffde725u;
    QTest::newRow("iron") << PaletteKind::Iron << "Iron" << 0xff000000u << 0xffffffffu;
}

void TestFrameFigures::paletteEnds() {
    QFETCH(PaletteKind, kind);
    QFETCH(QString, name);
    QFETCH(uint, first);
    QFETCH(uint, last);

    // The name is built from pointer and length, so it does not depend on a terminating zero.
    QCOMPARE(QString::fromUtf8(PaletteName(kind).data(), PaletteName(kind).size()), name);
    const ColourTable legend = LegendColours(kind);
    QCOMPARE(legend.front(), first);
    QCOMPARE(legend.back(), last);
    // Every colour opaque; a ramp gets brighter all the way (viridis's even
    // steps of lightness, rounded to 8 bits, waver by under one gray level).
    auto brightness = [](std::uint32_t c) {
        // The weights add up to 1000, so one gray level is worth 1000. That is the slack allowed
        // in the comparison below.
        return 299 * ((c >> 16) & 0xff) + 587 * ((c >> 8) & 0xff) + 114 * (c & 0xff);
    };
    for (int v = 0; v < 256; ++v) {
        QCOMPARE(legend[v] >> 24, 0xffu);
        // Inverted gray darkens by design and is left out. The first entry has none before it to
        // compare with.
        if (v > 0 && kind != PaletteKind::InvertedGray)
            QVERIFY2(brightness(legend[v]) + 1000 >= brightness(legend[v - 1]),
                     qPrintable(QString("darker at %1").arg(v)));
    }
    // A narrow range clamps to the same two ends.
    const ColourTable narrow = MakeColourTable(kind, DisplayRange{50, 60});
    QCOMPARE(narrow[0], first);
    QCOMPARE(narrow[50], first);
    QCOMPARE(narrow[60], last);
    QCOMPARE(narrow[255], last);
}

void TestFrameFigures::grayOverTheFullRangeIsTheMainWindowsMapping() {
    // Multiplying by 0x010101 copies a byte into red, green and blue without carries: 0x80 becomes
    // 0x808080. Over the full range each value must map to itself, or to 255 - v when inverted.
    const ColourTable gray = MakeColourTable(PaletteKind::Gray, DisplayRange{0, 255});
    const ColourTable inverted = MakeColourTable(PaletteKind::InvertedGray, DisplayRange{0, 255});
    for (std::uint32_t v = 0; v < 256; ++v) {
        QCOMPARE(gray[v], 0xff000000u | v * 0x010101u);
        QCOMPARE(inverted[v], 0xff000000u | (255 - v) * 0x010101u);
    }
}

void TestFrameFigures::rangeSpreadsValuesBetweenItsEnds_data() {
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");

    // The expected index is (value - low) * 255 / (high - low), rounded to nearest and held to
    // 0..255.
    QTest::newRow("full range, middle") << 0 << 255 << 128 << 128;
    QTest::newRow("below low") << 100 << 200 << 99 << 0;
    QTest::newRow("at low") << 100 << 200 << 100 << 0;
    QTest::newRow("half way") << 100 << 200 << 150 << 128;  // 127.5 rounds up
    QTest::newRow("one step in") << 100 << 200 << 101 << 3; // 2.55
    QTest::newRow("at high") << 100 << 200 << 200 << 255;
    QTest::newRow("above high") << 100 << 200 << 254 << 255;
    // With both ends equal the formula would divide by zero, so the range acts as a threshold: 79
    // gives 0 and 80 gives 255.
    QTest::newRow("step: below it") << 80 << 80 << 79 << 0;
    QTest::newRow("step: at it") << 80 << 80 << 80 << 255;
    // Swapped ends give the same result as 100..200, not an inverted ramp.
    QTest::newRow("the wrong way round") << 200 << 100 << 150 << 128;
    QTest::newRow("two values") << 7 << 8 << 7 << 0;
    QTest::newRow("two values, upper") << 7 << 8 << 8 << 255;
}

void TestFrameFigures::rangeSpreadsValuesBetweenItsEnds() {
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, value);
    QFETCH(int, index);
    const DisplayRange range{static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
    QCOMPARE(PaletteIndex(static_cast<std::uint8_t>(value), range), index);
    // In the gray table entry i is gray level i, so the colour reveals which index was used. Index
    // 128 must show as 0xff808080, which ties MakeColourTable to PaletteIndex.
    QCOMPARE(MakeColourTable(PaletteKind::Gray, range)[value],
             0xff000000u | std::uint32_t(index) * 0x010101u);
}

// The guiless main sets up a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and must be complete by then.
QTEST_GUILESS_MAIN(TestFrameFigures)
#include "tst_framefigures.moc"
