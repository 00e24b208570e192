// Bad input at the edges of the frame format, fed through the decoder and,
// at every draw, the renderer: every byte value inside and between frames,
// streams of nothing but markers, a frame that never ends, a frame a byte at
// a time. Each row says what must hold; after each, a lone end marker and a
// clean frame must bring the pictures back.

#include "core/decode/Decoder.h"
#include "core/render/Module1.h"

#include <QtTest>

#include <cstring>
#include <random>

namespace {

constexpr int LargeWidth = FrameWidth * ZoomFactor;
constexpr int LargeHeight = FrameHeight * ZoomFactor;

std::span<const std::uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

QByteArray RandomPixels(qsizetype count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> gray(0, 254); // 253 too: a pixel inside a frame
    QByteArray pixels(count, '\0');
    for (auto& p : pixels)
        p = static_cast<char>(gray(rng));
    return pixels;
}

QByteArray Framed(const QByteArray& pixels) {
    return char(FrameStart) + pixels + char(FrameEnd);
}

QByteArray Repeated(const QByteArray& pattern, qsizetype bytes) {
    return pattern.repeated(bytes / pattern.size());
}

/// What a cell holds before anything arrives: it varies with the offset, so
/// a cell written with a copy of another one shows.
std::uint8_t FirstCell(std::size_t offset) {
    return static_cast<std::uint8_t>(offset * 151 + 17);
}

FrameBufType FirstFrameBuf() {
    FrameBufType buf;
    for (std::size_t i = 0; i < buf.Cells.size(); ++i)
        buf.Cells[i] = FirstCell(i);
    return buf;
}

bool Inside(int row, int col) {
    return row < FrameHeight && col < FrameWidth;
}

/// The frame buffer after the pixel bytes of each of frames went in, one
/// frame after the other, by the mapping: byte k to row 71 - k / 96,
/// column 95 - k % 96, and once the rows run out again into row 0.
FrameBufType Expected(const QByteArrayList& frames) {
    FrameBufType buf = FirstFrameBuf();
    for (const QByteArray& pixels : frames)
        for (qsizetype k = 0; k < pixels.size(); ++k)
            buf(std::max<int>(FrameHeight - 1 - k / FrameWidth, 0),
                FrameWidth - 1 - k % FrameWidth) = static_cast<std::uint8_t>(pixels[k]);
    return buf;
}

/// Describes the first cell of rows 0..71, columns 0..95 that differs, or
/// the first cell outside them that is not as it was at the start.
QString FirstDifference(const FrameBufType& actual, const FrameBufType& expected) {
    for (int r = 0; r < FrameBufType::Side; ++r)
        for (int c = 0; c < FrameBufType::Side; ++c) {
            const std::uint8_t want =
                Inside(r, c) ? expected(r, c) : FirstCell(r + FrameBufType::Side * c);
            if (actual(r, c) != want)
                return QString("cell (%1, %2)%3 is %4, should be %5")
                    .arg(r)
                    .arg(c)
                    .arg(Inside(r, c) ? "" : ", outside the frame,")
                    .arg(actual(r, c))
                    .arg(want);
        }
    return {};
}

/// Plain memory for a view's bitmap, a row and some bytes per row larger
/// than the picture, so a write past the part the renderer must fill shows.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width), height_(height),
          bytes_(static_cast<std::size_t>((height + 1) * (Bpp * width + Slack))) {
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = Untouched(i);
    }

    ViewBitmap Bitmap() { return {width_, height_ + 1, Bpp * width_ + Slack, bytes_.data()}; }

    /// Describes the first byte that is not what it should be: pixel (X, Y)
    /// of the picture gray level cell(X, Y) in its three colour bytes and
    /// 0xff in its fourth (the word 0xffRRGGBB, low byte first), every other
    /// byte as it was. Empty when all are right.
    template <typename Cell> QString FirstWrongByte(const char* name, Cell cell) const {
        if (AllRight(cell)) return {};
        const std::size_t rowBytes = Bpp * width_ + Slack;
        for (std::size_t at = 0; at < bytes_.size(); ++at) {
            const int y = static_cast<int>(at / rowBytes);
            const int x = static_cast<int>(at % rowBytes) / Bpp;
            const bool inside = y < height_ && x < width_;
            const std::uint8_t want = !inside                    ? Untouched(at)
                                      : at % rowBytes % Bpp == 3 ? std::uint8_t{0xff}
                                                                 : cell(x, y);
            if (bytes_[at] != want)
                return QString("%1 byte %2 of row %3 is %4, should be %5")
                    .arg(name)
                    .arg(at % rowBytes)
                    .arg(y)
                    .arg(bytes_[at])
                    .arg(want);
        }
        return {};
    }

  private:
    static constexpr int Slack = 5;
    static constexpr int Bpp = ViewBytesPerPixel;

    /// The quick look of FirstWrongByte, a row at a time: it runs after most
    /// rows of the table, where byte by byte would take most of the time.
    template <typename Cell> bool AllRight(Cell cell) const {
        const std::size_t rowBytes = Bpp * width_ + Slack;
        std::vector<std::uint8_t> want(rowBytes);
        for (int y = 0; y <= height_; ++y) {
            const std::size_t rowStart = y * rowBytes;
            const int pixels = y < height_ ? width_ : 0; // the last row is not the picture's
            for (int x = 0; x < pixels; ++x) {
                want[Bpp * x] = want[Bpp * x + 1] = want[Bpp * x + 2] = cell(x, y);
                want[Bpp * x + 3] = 0xff;
            }
            for (std::size_t i = Bpp * pixels; i < rowBytes; ++i)
                want[i] = Untouched(rowStart + i);
            if (std::memcmp(bytes_.data() + rowStart, want.data(), rowBytes) != 0) return false;
        }
        return true;
    }

    static std::uint8_t Untouched(std::size_t offset) {
        return static_cast<std::uint8_t>(offset * 7 + 3);
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
};

/// The decoder as the window holds it after loading and a first start
/// (from then on every start accepted sets the period), drawing into two
/// canvases at every frame end and keeping count of what it was asked to do.
struct Run {
    DecoderState state = [] {
        DecoderState afterAFirstStart;
        afterAFirstStart.StartSeen = true;
        return afterAFirstStart;
    }();
    FrameBufType frameBuf = FirstFrameBuf();
    FrameBufType drawn; ///< the frame buffer at the latest draw
    Canvas small{FrameWidth, FrameHeight};
    Canvas large{LargeWidth, LargeHeight};
    long draws = 0;
    long texts = 0;
    DecoderOutputs outputs{
        [this](const std::string&) { ++texts; },
        [this] {
            ++draws;
            drawn = frameBuf;
            RenderFrame(frameBuf, small.Bitmap(), large.Bitmap());
        },
        [] { return 40000.0; },
    };

    /// Hands the stream over in chunks of chunkSize bytes (0: all in one).
    /// Describes the first broken rule: a counter outside the frame, a chunk
    /// not used up, or more than one draw in a chunk. Empty when none is.
    QString Feed(const QByteArray& stream, qsizetype chunkSize) {
        const std::span<const std::uint8_t> bytes = Span(stream);
        const std::size_t step = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : bytes.size();
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(step, bytes.size() - at);
            const long drawsBefore = draws;
            ProcessReceived(state, frameBuf, bytes.subspan(at, length), outputs);
            if (state.PixelCol < 0 || state.PixelCol >= FrameWidth || state.PixelRow < 0 ||
                state.PixelRow >= FrameHeight)
                return QString("after byte %1 the counters are at row %2, column %3")
                    .arg(at + length)
                    .arg(state.PixelRow)
                    .arg(state.PixelCol);
            if (!state.RxText.empty())
                return QString("the chunk ending at byte %1 was not used up").arg(at + length);
            if (draws - drawsBefore > 1)
                return QString("the chunk ending at byte %1 drew %2 times")
                    .arg(at + length)
                    .arg(draws - drawsBefore);
            at += length;
        } while (at < bytes.size());
        return {};
    }

    /// Describes the first pixel of either picture that does not show what
    /// the frame buffer held at the latest draw, or the first byte written
    /// beyond the pictures. Empty when both are right.
    QString PicturesWrong() const {
        const QString small1 = small.FirstWrongByte(
            "Picture1", [this](int x, int y) { return drawn(y, FrameWidth - 1 - x); });
        if (!small1.isEmpty()) return small1;
        return large.FirstWrongByte(
            "Picture2", [this](int x, int y) { return drawn(y / ZoomFactor, x / ZoomFactor); });
    }
};

QByteArray InsideByte(int value) {
    // A background without markers, so only the byte under test can be one.
    QByteArray pixels(FramePixels, '\0');
    for (int k = 0; k < FramePixels; ++k)
        pixels[k] = static_cast<char>(k % 251);
    for (int k : {0, FramePixels / 2, FramePixels - 1})
        pixels[k] = static_cast<char>(value);
    return pixels;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
  private slots:
    void edges_data();
    void edges();
};

void TestBadInput::edges_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunkSize");         ///< bytes per chunk; 0: all in one
    QTest::addColumn<int>("draws");             ///< frame ends drawn
    QTest::addColumn<int>("texts");             ///< period texts set (starts accepted)
    QTest::addColumn<QByteArrayList>("frames"); ///< pixel bytes of each frame, in order
    QTest::addColumn<bool>("inFrame");          ///< still collecting at the end

    const QByteArray start(1, char(FrameStart));
    const QByteArray end(1, char(FrameEnd));

    // Every byte value as a frame's first, middle and last pixel. The end
    // marker ends the frame at once; the rest of it is then searched for a
    // start that never comes, and its later 255s fall between frames.
    for (int v = 0; v < 256; ++v) {
        const QByteArray pixels = InsideByte(v);
        const bool ends = v == FrameEnd;
        QTest::newRow(qPrintable(QString("byte %1 inside a frame").arg(v)))
            << Framed(pixels) << 97 << 1 << 1 << (ends ? QByteArrayList{} : QByteArrayList{pixels})
            << false;
    }

    // Every byte value between two frames, the first of them a chunk of its
    // own. A start marker there opens a frame that takes the next frame's
    // start as its first pixel, which pushes that frame one byte along.
    const QByteArray a = RandomPixels(FramePixels, 1);
    const QByteArray b = RandomPixels(FramePixels, 2);
    for (int v = 0; v < 256; ++v) {
        const bool starts = v == FrameStart;
        QTest::newRow(qPrintable(QString("byte %1 between frames").arg(v)))
            << Framed(a) + char(v) + Framed(b) << FramePixels + 2 << 2 << 2
            << QByteArrayList{a, starts ? start + b : b} << false;
    }

    // Nothing but start markers: the first opens a frame, all others are its
    // pixels, so every cell ends up 253 and nothing is drawn.
    QTest::newRow("only 253") << Repeated(start, 256 * 1024) << 4096 << 0 << 1
                              << QByteArrayList{Repeated(start, 256 * 1024 - 1)} << true;
    QTest::newRow("only 253, one-byte chunks")
        << Repeated(start, 16 * 1024) << 1 << 0 << 1
        << QByteArrayList{Repeated(start, 16 * 1024 - 1)} << true;
    // Nothing but end markers: all between frames.
    QTest::newRow("only 255") << Repeated(end, 256 * 1024) << 4096 << 0 << 0 << QByteArrayList{}
                              << false;
    QTest::newRow("only 255, one-byte chunks")
        << Repeated(end, 4096) << 1 << 0 << 0 << QByteArrayList{} << false;
    // Empty frames back to back: every start sets the text, every chunk
    // draws once however many frames end in it.
    const QByteArray pair = start + end;
    QTest::newRow("253 255 repeated")
        << Repeated(pair, 256 * 1024) << 4096 << 64 << 128 * 1024 << QByteArrayList{} << false;
    QTest::newRow("253 255 repeated, one-byte chunks")
        << Repeated(pair, 1024) << 1 << 512 << 512 << QByteArrayList{} << false;
    // Chunks alternate 253 255 253 and 255 253 255: each ends one frame or
    // two, and draws once; the last, a lone 255, ends the last frame.
    QTest::newRow("253 255 repeated, three-byte chunks")
        << Repeated(pair, 1024) << 3 << 342 << 512 << QByteArrayList{} << false;

    // A frame of a million pixels without an end marker: rows 1..71 keep the
    // first 71 lines, row 0 the last bytes of the passes that the surplus
    // makes over it; nothing is drawn until an end marker comes.
    const QByteArray endless = RandomPixels(1000 * 1000, 3);
    QTest::newRow("1 MB frame without end marker")
        << start + endless << 4096 << 0 << 1 << QByteArrayList{endless} << true;

    const QByteArray clean = RandomPixels(FramePixels, 4);
    QTest::newRow("whole frame, one-byte chunks")
        << Framed(clean) << 1 << 1 << 1 << QByteArrayList{clean} << false;
    // Its end marker lost, a frame runs on into the next one, whose start
    // marker and pixels go on into row 0.
    QTest::newRow("end marker lost")
        << start + a + Framed(b) << 1024 << 1 << 1 << QByteArrayList{a + start + b} << false;
    // Its start marker lost, a frame is found at a 253 among its pixels and
    // drawn shifted; in one chunk with the next frame only that one is drawn.
    QByteArray shifted = RandomPixels(FramePixels, 5);
    shifted.replace(char(FrameStart), char(FrameStart - 1)); // the search must stop at 1000 only
    shifted[1000] = char(FrameStart);
    QTest::newRow("start marker lost, at a pixel 253")
        << shifted + end + Framed(b) << 0 << 1 << 2 << QByteArrayList{shifted.mid(1001), b}
        << false;
    // A whole frame, then the rest of one whose start marker was lost: that
    // rest ends with an end marker but holds no start, so no other frame
    // ends in the chunk and the whole one is drawn.
    QByteArray startless = RandomPixels(3000, 7);
    startless.replace(char(FrameStart), char(FrameStart - 1));
    QTest::newRow("whole frame, then the rest of a frame without its start")
        << Framed(a) + startless + end << 0 << 1 << 1 << QByteArrayList{a} << false;
    QTest::newRow("nothing") << QByteArray() << 0 << 0 << 0 << QByteArrayList{} << false;
}

void TestBadInput::edges() {
    QFETCH(QByteArray, stream);
    QFETCH(int, chunkSize);
    QFETCH(int, draws);
    QFETCH(int, texts);
    QFETCH(QByteArrayList, frames);
    QFETCH(bool, inFrame);

    Run run;
    const QString broken = run.Feed(stream, chunkSize);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(run.draws, draws);
    QCOMPARE(run.texts, texts);
    QCOMPARE(run.state.InFrame, inFrame);
    const QString wrongCell = FirstDifference(run.frameBuf, Expected(frames));
    QVERIFY2(wrongCell.isEmpty(), qPrintable(wrongCell));
    if (draws > 0) {
        const QString wrongPixel = run.PicturesWrong();
        QVERIFY2(wrongPixel.isEmpty(), qPrintable(wrongPixel));
    }

    // Whatever came before, a lone end marker draws a frame left open as it
    // stands, and a clean frame after it is decoded and drawn exactly.
    QVERIFY(run.Feed(QByteArray(1, char(FrameEnd)), 0).isEmpty());
    QCOMPARE(run.draws, draws + (inFrame ? 1 : 0));
    if (inFrame) {
        const QString wrongDrawn = FirstDifference(run.drawn, Expected(frames));
        QVERIFY2(wrongDrawn.isEmpty(), qPrintable(wrongDrawn));
        const QString wrongShown = run.PicturesWrong();
        QVERIFY2(wrongShown.isEmpty(), qPrintable(wrongShown));
    }
    const QByteArray clean = RandomPixels(FramePixels, 6);
    QVERIFY(run.Feed(Framed(clean), 0).isEmpty());
    QCOMPARE(run.draws, draws + (inFrame ? 1 : 0) + 1);
    QCOMPARE(run.texts, texts + 1);
    const QString notRecovered = FirstDifference(run.frameBuf, Expected({clean}));
    QVERIFY2(notRecovered.isEmpty(), qPrintable(notRecovered));
    const QString wrongPixel = run.PicturesWrong();
    QVERIFY2(wrongPixel.isEmpty(), qPrintable(wrongPixel));
}

QTEST_APPLESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
