// The picture view as the user sees it, read back with grab(): the sunken
// border, the bitmap at its natural size at the top-left of the inside, and
// pixels written into the view's bitmap showing at the next repaint.

#include "core/render/Module1.h"
#include "tests/support/WindowChecks.h"
#include "window/PictureView.h"

#include <QtTest>

#include <random>

namespace {

constexpr int LargeWidth = FrameWidth * ZoomFactor;
constexpr int LargeHeight = FrameHeight * ZoomFactor;

/// A picture in which every pixel tells where it sits: (x, y, 250), colours
/// that no gray border can have.
QImage Coded(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 200, y % 200, 250));
    return image;
}

bool IsCoded(QRgb pixel) {
    return qBlue(pixel) == 250 && qRed(pixel) < 200 && qGreen(pixel) < 200;
}

int Lightness(QRgb pixel) {
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

/// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QImage Drawn(QWidget* widget) {
    return widget->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPictureView : public QObject {
    Q_OBJECT
  private slots:
    void placementAndBorder_data();
    void placementAndBorder();
    void otherFormatsAreConverted_data();
    void otherFormatsAreConverted();
    void repaintShowsWrittenPixelsAtOnce();
    void renderedFrameShows();
    void exposedPartIsWhole_data();
    void exposedPartIsWhole();
};

void TestPictureView::placementAndBorder_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");

    // The window's sizes for both views, then views larger and smaller than their pictures.
    QTest::newRow("Picture1 as laid out") << QSize(96, 72) << QSize(101, 81);
    QTest::newRow("Picture2 as laid out") << QSize(384, 288) << QSize(391, 301);
    QTest::newRow("view much larger") << QSize(96, 72) << QSize(300, 200);
    QTest::newRow("view smaller") << QSize(96, 72) << QSize(60, 40);
    QTest::newRow("view as small as its border") << QSize(96, 72) << QSize(4, 4);
}

void TestPictureView::placementAndBorder() {
    QFETCH(QSize, picture);
    QFETCH(QSize, view);

    const QImage bitmap = Coded(picture.width(), picture.height());
    PictureView v(bitmap);
    v.resize(view);
    QCOMPARE(v.size(), view); // the view does not size itself to its picture
    const QImage shot = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), view);

    const QRect inside = v.contentsRect();
    QVERIFY2(inside.left() > 0 && inside.top() > 0, "the view has no border");
    const QRect shown = inside & QRect(inside.topLeft(), picture);
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (shown.contains(x, y)) {
                const QPoint at = QPoint(x, y) - inside.topLeft();
                if (pixel != bitmap.pixel(at))
                    QFAIL(qPrintable(QString("view (%1, %2) does not show picture (%3, %4)")
                                         .arg(x)
                                         .arg(y)
                                         .arg(at.x())
                                         .arg(at.y())));
            } else if (IsCoded(pixel)) {
                QFAIL(qPrintable(QString("picture drawn at view (%1, %2), outside where it belongs")
                                     .arg(x)
                                     .arg(y)));
            }
        }

    // Sunken: the outer edge is in shadow at the top and left, lit at the bottom and right.
    const int midX = view.width() / 2;
    const int midY = view.height() / 2;
    QVERIFY(Lightness(shot.pixel(midX, 0)) < Lightness(shot.pixel(midX, view.height() - 1)));
    QVERIFY(Lightness(shot.pixel(0, midY)) < Lightness(shot.pixel(view.width() - 1, midY)));
}

void TestPictureView::otherFormatsAreConverted_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("RGB32, taken as it is") << int(QImage::Format_RGB32);
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("Mono") << int(QImage::Format_Mono);
}

void TestPictureView::otherFormatsAreConverted() {
    QFETCH(int, format);
    // Black and white halves survive every format, one bit per pixel included.
    QImage source(FrameWidth, FrameHeight, QImage::Format_RGB32);
    source.fill(Qt::white);
    for (int y = 0; y < FrameHeight / 2; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            source.setPixel(x, y, qRgb(0, 0, 0));
    const QImage given = source.convertToFormat(QImage::Format(format));

    PictureView v(given);
    QCOMPARE(v.Bitmap().format(), QImage::Format_RGB32);
    QCOMPARE(v.Bitmap(), source);
    // The description is what the renderer relies on: one 0xffRRGGBB word a pixel, in place.
    const ViewBitmap d = v.Describe();
    QCOMPARE(d.Width, FrameWidth);
    QCOMPARE(d.Height, FrameHeight);
    QVERIFY(d.BytesPerRow >= 4 * FrameWidth);
    QCOMPARE(d.Bits, v.Bitmap().constBits());
    auto word = [&](int x, int y) {
        std::uint32_t w;
        std::memcpy(&w, d.Bits + y * d.BytesPerRow + 4 * x, sizeof w);
        return w;
    };
    QCOMPARE(word(5, 0), 0xff000000u);
    QCOMPARE(word(5, FrameHeight - 1), 0xffffffffu);
}

void TestPictureView::repaintShowsWrittenPixelsAtOnce() {
    PictureView v(Coded(FrameWidth, FrameHeight));
    v.resize(101, 81);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QCoreApplication::processEvents();

    // Someone holding a copy of the bitmap must not catch the writes meant for the view.
    const QImage held = v.Bitmap();
    const ViewBitmap d = v.Describe();
    const std::uint32_t gray77 = 0xff4d4d4d;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x)
            std::memcpy(d.Bits + y * d.BytesPerRow + 4 * x, &gray77, sizeof gray77);

    PaintCounter counter;
    v.installEventFilter(&counter);
    v.repaint();
    QCOMPARE(counter.paints, 1); // painted before repaint() returned, no event loop needed

    const QImage shot = v.grab().toImage();
    const QPoint topLeft = v.contentsRect().topLeft();
    QCOMPARE(shot.pixel(topLeft), qRgb(77, 77, 77));
    QCOMPARE(shot.pixel(topLeft + QPoint(FrameWidth - 1, FrameHeight - 1)), qRgb(77, 77, 77));
    QCOMPARE(held, Coded(FrameWidth, FrameHeight));
}

void TestPictureView::renderedFrameShows() {
    // The window's two views, written by the renderer, read back from the screen side.
    PictureView picture1(Coded(FrameWidth, FrameHeight));
    PictureView picture2(Coded(LargeWidth, LargeHeight));
    picture1.resize(101, 81);
    picture2.resize(391, 301);

    FrameBufType buf;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gray(0, 254);
    for (auto& cell : buf.Cells)
        cell = static_cast<std::uint8_t>(gray(rng));
    RenderFrame(buf, picture1.Describe(), picture2.Describe());
    picture1.repaint();
    picture2.repaint();

    const QImage shot1 = picture1.grab().toImage();
    const QImage shot2 = picture2.grab().toImage();
    const QPoint at1 = picture1.contentsRect().topLeft();
    const QPoint at2 = picture2.contentsRect().topLeft();
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) {
            const int v = buf(y, FrameWidth - 1 - x);
            if (shot1.pixel(at1 + QPoint(x, y)) != qRgb(v, v, v))
                QFAIL(qPrintable(QString("Picture1 (%1, %2) is not gray %3").arg(x).arg(y).arg(v)));
        }
    for (int y = 0; y < LargeHeight; ++y)
        for (int x = 0; x < LargeWidth; ++x) {
            const int v = buf(y / ZoomFactor, x / ZoomFactor);
            if (shot2.pixel(at2 + QPoint(x, y)) != qRgb(v, v, v))
                QFAIL(qPrintable(QString("Picture2 (%1, %2) is not gray %3").arg(x).arg(y).arg(v)));
        }
}

void TestPictureView::exposedPartIsWhole_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("cover"); ///< in the view's coordinates

    // The view paints opaquely and draws border and margins only where asked:
    // whatever part comes back into sight must be drawn whole, border,
    // margin and picture alike.
    QTest::newRow("corner: border and picture") << QSize(101, 81) << QRect(-10, -10, 40, 30);
    QTest::newRow("bottom edge: border only") << QSize(101, 81) << QRect(20, 75, 40, 20);
    QTest::newRow("inside the picture") << QSize(101, 81) << QRect(20, 20, 30, 30);
    QTest::newRow("margin beside a smaller bitmap") << QSize(200, 150) << QRect(90, 60, 80, 60);
    QTest::newRow("picture, margin and border") << QSize(200, 150) << QRect(50, 40, 200, 200);
    QTest::newRow("view smaller than its bitmap") << QSize(60, 40) << QRect(30, 20, 60, 60);
}

void TestPictureView::exposedPartIsWhole() {
    QFETCH(QSize, view);
    QFETCH(QRect, cover);

    QWidget window;
    window.resize(320, 240);
    auto* v = new PictureView(Coded(FrameWidth, FrameHeight), &window);
    v->setGeometry(QRect(QPoint(20, 30), view));
    // A sibling over part of the view, in a colour neither picture nor border has.
    auto* sheet = new QWidget(&window);
    sheet->setAutoFillBackground(true);
    sheet->setPalette(QPalette(QColor(255, 0, 255)));
    sheet->setGeometry(cover.translated(v->pos()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    // New pixels, repainted as a frame is: the picture alone.
    const ViewBitmap d = v->Describe();
    const std::uint32_t gray = 0xff606060;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x)
            std::memcpy(d.Bits + y * d.BytesPerRow + 4 * x, &gray, sizeof gray);
    v->repaint(v->PictureRect());
    QCOMPARE(WindowOnScreen(v->window()), Drawn(v));

    // The part under the sheet comes back into sight.
    sheet->hide();
    QCoreApplication::processEvents();
    QCOMPARE(WindowOnScreen(v->window()), Drawn(v));
}

QTEST_MAIN(TestPictureView)
#include "tst_pictureview.moc"
