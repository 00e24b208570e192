// The presenter without the main window: a frame and its period into two
// views and a label of a plain window, on screen when ShowFrame returns.

#include "core/render/Module1.h"
#include "tests/support/WindowChecks.h"
#include "window/FramePresenter.h"

#include <QtTest>

namespace {

/// A window with the two views and the label the presenter works on.
struct Window {
    QWidget window;
    PictureView* picture1 = new PictureView(QImage(96, 72, QImage::Format_RGB32), &window);
    PictureView* picture2 = new PictureView(QImage(384, 288, QImage::Format_RGB32), &window);
    QLabel* label = new QLabel("Label1", &window);
    FramePresenter presenter{picture1, picture2, label};
    Window() {
        window.resize(559, 319);
        picture2->setGeometry(160, 10, 391, 301);
        picture1->setGeometry(30, 180, 101, 81);
        label->setGeometry(30, 80, 81, 31);
        window.show();
    }
};

FrameBufType RandomFrame(unsigned seed) {
    FrameBufType frame;
    const Bytes pixels = RandomPixels(frame.Cells.size(), seed);
    std::copy(pixels.begin(), pixels.end(), frame.Cells.begin());
    return frame;
}

/// Both views, as the screen has them, show frame as RenderFrame maps it.
bool OnScreenShows(Window& w, const FrameBufType& frame) {
    const QImage small = OnScreen(w.picture1), large = OnScreen(w.picture2);
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            if (!IsGray(small.pixel(x, y), frame(y, FrameWidth - 1 - x))) return false;
    for (int y = 0; y < FrameHeight * ZoomFactor; ++y)
        for (int x = 0; x < FrameWidth * ZoomFactor; ++x)
            if (!IsGray(large.pixel(x, y), frame(y / ZoomFactor, x / ZoomFactor))) return false;
    return true;
}

} // namespace

class TestFramePresenter : public QObject {
    Q_OBJECT
  private slots:
    void frameAndPeriodOnScreenAtOnce();
    void periodAfterTheLastFrameAtReadDone();
    void bitmapTooSmallShowsNothing();
};

void TestFramePresenter::frameAndPeriodOnScreenAtOnce() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy shown(&w.presenter, &FramePresenter::FrameShown);
    for (const unsigned seed : {1u, 2u}) {
        const FrameBufType frame = RandomFrame(seed);
        const QString period = QString::number(seed) + ".25";
        w.presenter.SetPeriod(period.toStdString());
        w.presenter.ShowFrame(frame);
        QCOMPARE(shown.count(), static_cast<int>(seed));
        QCOMPARE(w.label->text(), period);
        QVERIFY2(OnScreenShows(w, frame), "the frame is not on screen when ShowFrame returns");
        const QImage screen = WindowOnScreen(&w.window);
        QCOMPARE(screen.copy(w.label->geometry()),
                 w.label->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

void TestFramePresenter::periodAfterTheLastFrameAtReadDone() {
    Window w;
    w.presenter.ShowFrame(RandomFrame(3));
    QCOMPARE(w.label->text(), QString("Label1")); // no period held
    w.presenter.SetPeriod("0.6");
    QCOMPARE(w.label->text(), QString("Label1"));
    w.presenter.ReadDone();
    QCOMPARE(w.label->text(), QString("0.6"));
    // Taken once: a later frame with no new start leaves it.
    w.label->setText("kept");
    w.presenter.ShowFrame(RandomFrame(4));
    w.presenter.ReadDone();
    QCOMPARE(w.label->text(), QString("kept"));
}

void TestFramePresenter::bitmapTooSmallShowsNothing() {
    Window w;
    w.picture1->SetBitmap(QImage(50, 40, QImage::Format_RGB32));
    w.picture2->Describe(); // its own memory, so that a write would show in it
    const QImage before = w.picture2->Bitmap().copy();
    QSignalSpy shown(&w.presenter, &FramePresenter::FrameShown);
    w.presenter.SetPeriod("1.5");
    try {
        w.presenter.ShowFrame(RandomFrame(5));
        QFAIL("a bitmap too small must refuse the frame");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString(e.what()).startsWith("Picture1 "), e.what());
    }
    QCOMPARE(shown.count(), 0);
    QCOMPARE(w.picture2->Bitmap(), before);
    QCOMPARE(w.label->text(), QString("Label1"));
}

QTEST_MAIN(TestFramePresenter)
#include "tst_framepresenter.moc"
