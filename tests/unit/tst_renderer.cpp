// The frame renderer against the screen mapping: which frame cell each pixel
// of the two pictures shows, what it leaves alone, and what it refuses.

#include "core/render/Module1.h"

#include <QImage>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int LargeWidth = FrameWidth * ZoomFactor;
constexpr int LargeHeight = FrameHeight * ZoomFactor;
/// What a byte of memory the renderer must not write holds: it varies with
/// the offset, so a byte copied from elsewhere shows too.
std::uint8_t Untouched(std::size_t offset) {
    return static_cast<std::uint8_t>(offset * 7 + 3);
}

ViewBitmap Describe(QImage& image) {
    return {image.width(), image.height(), image.bytesPerLine(), image.bits()};
}

QImage Picture(int width, int height, QColor fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

/// Two bitmaps of the sizes the window gives its views, as they start: white.
struct Pictures {
    QImage small = Picture(FrameWidth, FrameHeight, Qt::white);
    QImage large = Picture(LargeWidth, LargeHeight, Qt::white);

    void Render(const FrameBufType& frameBuf, Stores stores = Stores::Widest) {
        RenderFrame(frameBuf, Describe(small), Describe(large), stores);
    }
};

/// A plain block of memory standing in for a bitmap, so a test sees every byte.
struct Memory {
    std::vector<std::uint8_t> bytes;
    ViewBitmap bitmap;

    Memory(int height, std::ptrdiff_t bytesPerRow)
        : bytes(static_cast<std::size_t>(std::max<std::ptrdiff_t>(height * bytesPerRow, 1))),
          bitmap{0, height, bytesPerRow, bytes.data()} {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = Untouched(i);
    }

    bool AllUntouched() const { return FirstChange(0, 0, nullptr).isEmpty(); }

    /// Describes the first byte that is not what it should be: byte (i, j)
    /// with j < rows and i < rowBytes holds written(j, i), every other byte
    /// is untouched. Empty when all are right.
    QString FirstChange(int rows, int rowBytes,
                        const std::function<std::uint8_t(int, int)>& written) const {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const int j = static_cast<int>(at / bitmap.BytesPerRow);
            const int i = static_cast<int>(at % bitmap.BytesPerRow);
            const bool inside = j < rows && i < rowBytes;
            const std::uint8_t want = inside ? written(j, i) : Untouched(at);
            if (bytes[at] != want)
                return QString("byte %1 of memory row %2 is %3, should be %4 (%5)")
                    .arg(i)
                    .arg(j)
                    .arg(bytes[at])
                    .arg(want)
                    .arg(inside ? "written" : "untouched");
        }
        return {};
    }
};

FrameBufType RandomFrameBuf(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> gray(0, 255);
    FrameBufType buf;
    for (auto& cell : buf.Cells)
        cell = static_cast<std::uint8_t>(gray(rng)); // unused cells too
    return buf;
}

/// The gray level at a pixel, or -1 when its three components differ.
int GrayAt(const QImage& image, int x, int y) {
    const QRgb pixel = image.pixel(x, y);
    if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) return -1;
    return qRed(pixel);
}

/// Compares every pixel of both pictures with the cell the screen mapping gives it.
void CompareMapping(const Pictures& p, const FrameBufType& buf) {
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            if (GrayAt(p.small, x, y) != buf(y, FrameWidth - 1 - x))
                QFAIL(qPrintable(QString("Picture1 (%1, %2) is %3, cell (%2, %4) holds %5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(GrayAt(p.small, x, y))
                                     .arg(FrameWidth - 1 - x)
                                     .arg(buf(y, FrameWidth - 1 - x))));
    for (int y = 0; y < LargeHeight; ++y)
        for (int x = 0; x < LargeWidth; ++x)
            if (GrayAt(p.large, x, y) != buf(y / ZoomFactor, x / ZoomFactor))
                QFAIL(qPrintable(QString("Picture2 (%1, %2) is %3, cell (%4, %5) holds %6")
                                     .arg(x)
                                     .arg(y)
                                     .arg(GrayAt(p.large, x, y))
                                     .arg(y / ZoomFactor)
                                     .arg(x / ZoomFactor)
                                     .arg(buf(y / ZoomFactor, x / ZoomFactor))));
}

/// Both ways of writing: the widest stores this processor has, and the
/// 16-byte ones that the others take.
const std::pair<Stores, const char*> BothStores[] = {{Stores::Widest, "widest stores"},
                                                     {Stores::Bytes16, "16-byte stores"}};

} // namespace

class TestRenderer : public QObject {
    Q_OBJECT
  private slots:
    void randomFrameFollowsMapping();
    void allZeroGivesBlackPictures();
    void singleCell_data();
    void singleCell();
    void firstLineRising();
    void renderingTwiceChangesNothing();
    void largerBitmapKeepsTheRest_data();
    void largerBitmapKeepsTheRest();
    void tooSmallBitmapIsRefused_data();
    void tooSmallBitmapIsRefused();
};

void TestRenderer::randomFrameFollowsMapping() {
    for (const auto& [stores, name] : BothStores)
        for (unsigned seed : {1u, 2u, 3u}) {
            qInfo("%s, seed %u", name, seed);
            const FrameBufType buf = RandomFrameBuf(seed);
            Pictures p;
            p.Render(buf, stores);
            CompareMapping(p, buf);
        }
}

void TestRenderer::allZeroGivesBlackPictures() {
    Pictures p; // white, so a pixel that is not written stands out
    p.Render(FrameBufType{});
    QCOMPARE(p.small, Picture(FrameWidth, FrameHeight, Qt::black));
    QCOMPARE(p.large, Picture(LargeWidth, LargeHeight, Qt::black));
}

void TestRenderer::singleCell_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("value");
    QTest::addColumn<QPoint>("smallPixel"); ///< the one lit pixel of Picture1
    QTest::addColumn<QPoint>("largeBlock"); ///< top-left of the lit 4 x 4 block of Picture2

    // The first pixel of a frame, the top-left of the enlarged picture, the last one.
    QTest::newRow("first pixel received") << 71 << 95 << 200 << QPoint(0, 71) << QPoint(380, 284);
    QTest::newRow("cell (0, 0)") << 0 << 0 << 200 << QPoint(95, 0) << QPoint(0, 0);
    QTest::newRow("start marker value 253") << 0 << 95 << 253 << QPoint(0, 0) << QPoint(380, 0);
    QTest::newRow("value 254") << 71 << 0 << 254 << QPoint(95, 71) << QPoint(0, 284);
    QTest::newRow("darkest non-black") << 10 << 20 << 1 << QPoint(75, 10) << QPoint(80, 40);
}

void TestRenderer::singleCell() {
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(int, value);
    QFETCH(QPoint, smallPixel);
    QFETCH(QPoint, largeBlock);

    FrameBufType buf;
    buf(row, col) = static_cast<std::uint8_t>(value);
    Pictures p;
    p.Render(buf);

    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            QCOMPARE(GrayAt(p.small, x, y), QPoint(x, y) == smallPixel ? value : 0);
    const QRect block(largeBlock, QSize(ZoomFactor, ZoomFactor));
    for (int y = 0; y < LargeHeight; ++y)
        for (int x = 0; x < LargeWidth; ++x)
            QCOMPARE(GrayAt(p.large, x, y), block.contains(x, y) ? value : 0);
}

void TestRenderer::firstLineRising() {
    // Pixel byte k = 0..95 of the first line lands in cell (71, 95 - k).
    FrameBufType buf;
    for (int k = 0; k < FrameWidth; ++k)
        buf(71, 95 - k) = static_cast<std::uint8_t>(k);
    Pictures p;
    p.Render(buf);

    for (int x = 0; x < FrameWidth; ++x)
        QCOMPARE(GrayAt(p.small, x, 71), x); // left to right
    for (int y = 284; y < LargeHeight; ++y)
        for (int x = 0; x < LargeWidth; ++x)
            QCOMPARE(GrayAt(p.large, x, y), 95 - x / ZoomFactor); // right to left
    QCOMPARE(p.small.copy(0, 0, FrameWidth, 71), Picture(FrameWidth, 71, Qt::black));
    QCOMPARE(p.large.copy(0, 0, LargeWidth, 284), Picture(LargeWidth, 284, Qt::black));
}

void TestRenderer::renderingTwiceChangesNothing() {
    const FrameBufType buf = RandomFrameBuf(4);
    Pictures p;
    p.Render(buf);
    const QImage small = p.small.copy();
    const QImage large = p.large.copy();
    p.Render(buf);
    QCOMPARE(p.small, small);
    QCOMPARE(p.large, large);
}

void TestRenderer::largerBitmapKeepsTheRest_data() {
    QTest::addColumn<int>("smallHeight");
    QTest::addColumn<int>("smallBytesPerRow");
    QTest::addColumn<int>("largeHeight");
    QTest::addColumn<int>("largeBytesPerRow");

    QTest::newRow("exact") << 72 << 384 << 288 << 1536;
    QTest::newRow("one more row") << 73 << 384 << 289 << 1536;
    // Rows that do not start on a four-byte boundary.
    QTest::newRow("one more byte per row") << 72 << 385 << 288 << 1537;
    QTest::newRow("three more bytes per row") << 72 << 387 << 288 << 1539;
    QTest::newRow("padded rows") << 72 << 400 << 288 << 1552;
    QTest::newRow("much larger") << 150 << 1000 << 600 << 4000;
}

void TestRenderer::largerBitmapKeepsTheRest() {
    QFETCH(int, smallHeight);
    QFETCH(int, smallBytesPerRow);
    QFETCH(int, largeHeight);
    QFETCH(int, largeBytesPerRow);

    const FrameBufType buf = RandomFrameBuf(5);
    for (const auto& [stores, name] : BothStores) {
        Memory small(smallHeight, smallBytesPerRow);
        Memory large(largeHeight, largeBytesPerRow);
        RenderFrame(buf, small.bitmap, large.bitmap, stores);

        // Bytes in the written part follow the mapping, each pixel the word
        // 0xffRRGGBB stored low byte first; every other byte is as it was.
        const QString smallChange = small.FirstChange(72, 384, [&](int j, int i) {
            return i % 4 == 3 ? std::uint8_t{0xff} : buf(j, 95 - i / 4);
        });
        QVERIFY2(smallChange.isEmpty(), qPrintable(QString(name) + ", Picture1: " + smallChange));
        const QString largeChange = large.FirstChange(288, 1536, [&](int j, int i) {
            return i % 4 == 3 ? std::uint8_t{0xff} : buf(j / 4, i / 16);
        });
        QVERIFY2(largeChange.isEmpty(), qPrintable(QString(name) + ", Picture2: " + largeChange));
    }
}

void TestRenderer::tooSmallBitmapIsRefused_data() {
    QTest::addColumn<int>("smallHeight");
    QTest::addColumn<int>("smallBytesPerRow");
    QTest::addColumn<int>("largeHeight");
    QTest::addColumn<int>("largeBytesPerRow");
    QTest::addColumn<bool>("smallWithoutMemory");
    QTest::addColumn<QString>("named");

    QTest::newRow("Picture1 one row short") << 71 << 384 << 288 << 1536 << false << "Picture1";
    QTest::newRow("Picture1 one byte per row short")
        << 72 << 383 << 288 << 1536 << false << "Picture1";
    // Rows long enough for three bytes a pixel, as a 24-bit bitmap has.
    QTest::newRow("Picture1 24-bit rows") << 72 << 288 << 288 << 1536 << false << "Picture1";
    QTest::newRow("Picture1 no rows") << 0 << 384 << 288 << 1536 << false << "Picture1";
    QTest::newRow("Picture1 negative bytes per row")
        << 72 << -384 << 288 << 1536 << false << "Picture1";
    QTest::newRow("Picture1 without memory") << 72 << 384 << 288 << 1536 << true << "Picture1";
    QTest::newRow("Picture2 one row short") << 72 << 384 << 287 << 1536 << false << "Picture2";
    QTest::newRow("Picture2 one byte per row short")
        << 72 << 384 << 288 << 1535 << false << "Picture2";
    QTest::newRow("Picture2 24-bit rows") << 72 << 384 << 288 << 1152 << false << "Picture2";
    QTest::newRow("Picture2 the size of Picture1") << 72 << 384 << 72 << 384 << false << "Picture2";
}

void TestRenderer::tooSmallBitmapIsRefused() {
    QFETCH(int, smallHeight);
    QFETCH(int, smallBytesPerRow);
    QFETCH(int, largeHeight);
    QFETCH(int, largeBytesPerRow);
    QFETCH(bool, smallWithoutMemory);
    QFETCH(QString, named);

    // Memory for the full required size, so a write past the described bounds stays
    // inside the block and shows up as a changed byte rather than a crash.
    Memory small(72, 384);
    Memory large(288, 1536);
    small.bitmap = {96, smallHeight, smallBytesPerRow,
                    smallWithoutMemory ? nullptr : small.bytes.data()};
    large.bitmap = {384, largeHeight, largeBytesPerRow, large.bytes.data()};

    QString message;
    try {
        RenderFrame(RandomFrameBuf(6), small.bitmap, large.bitmap);
    } catch (const std::runtime_error& error) {
        message = QString::fromUtf8(error.what());
    }
    QVERIFY2(!message.isEmpty(), "RenderFrame took a bitmap that is too small");
    QVERIFY2(message.startsWith(named), qPrintable(message));
    const QString need =
        named == "Picture1" ? "at least 72 rows of 384 bytes" : "at least 288 rows of 1536 bytes";
    QVERIFY2(message.contains(need), qPrintable(message));
    if (!smallWithoutMemory) {
        const int height = named == "Picture1" ? smallHeight : largeHeight;
        const int bytesPerRow = named == "Picture1" ? smallBytesPerRow : largeBytesPerRow;
        QVERIFY2(message.contains(
                     QString(" x %1 pixels with %2 bytes per row").arg(height).arg(bytesPerRow)),
                 qPrintable(message));
    }
    QVERIFY2(small.AllUntouched(), "Picture1 was written although a bitmap was refused");
    QVERIFY2(large.AllUntouched(), "Picture2 was written although a bitmap was refused");
}

QTEST_APPLESS_MAIN(TestRenderer)
#include "tst_renderer.moc"
