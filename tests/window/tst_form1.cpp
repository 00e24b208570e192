// The main window as a user sees it, read back from the widget tree, and the
// whole road of a frame from a real pseudo-terminal to the two views.

#include "tests/support/PortChecks.h"
#include "tests/support/WindowChecks.h"

#include <QMenu>
#include <QtTest>

#include <filesystem>
#include <set>
#include <vector>

namespace {

int CountDark(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 64;
    return dark;
}

/// Which of the widgets it watches receive paint events.
struct PaintLog : QObject {
    std::multiset<QObject*> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.insert(watched);
        return false;
    }
};

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
  private slots:
    void layoutIsFixed();
    void crystalInTopLeftCorner();
    void initialPictures();
    void frameThroughTheLine();
    void frameOnScreenBeforeHandlerReturns();
    void periodOnScreenWithThePictures();
    void periodBetweenTwoFrames();
    void framesSharingOneWrite();
    void thousandFramesBackToBack();
    void deviceGoneKeepsLastPicture();
    void missingPortShowsNoWindow();
    void errorInHandlerIsReported();
    void closingReleasesThePort_data();
    void closingReleasesThePort();
};

void TestForm1::layoutIsFixed() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(form.size(), QSize(559, 319));
    QCOMPARE(form.findChild<QLabel*>("Label2")->text(), QString("Period between Transmissions"));
    QVERIFY(form.findChild<QLabel*>("Label2")->wordWrap());

    const std::vector<std::pair<QWidget*, QRect>> places{
        {form.findChild<PictureView*>("Picture2"), {160, 10, 391, 301}},
        {form.findChild<PictureView*>("Picture1"), {30, 180, 101, 81}},
        {form.findChild<QLabel*>("Label2"), {0, 40, 101, 31}},
        {form.findChild<QLabel*>("Label1"), {30, 80, 81, 31}},
    };
    for (const QSize size : {QSize(559, 319), QSize(900, 700), QSize(300, 200)}) {
        form.resize(size);
        QTest::qWait(20);
        for (const auto& [widget, rect] : places) {
            QCOMPARE(widget->geometry(), rect);
            // Never smaller than the layout: every control shows whole.
            QVERIFY(form.rect().contains(rect));
        }
    }
    QCOMPARE(form.size(), QSize(559, 319));
    // Both pictures fit whole inside their views.
    QVERIFY(form.findChild<PictureView*>("Picture1")->contentsRect().width() >= 96 &&
            form.findChild<PictureView*>("Picture1")->contentsRect().height() >= 72);
    QVERIFY(form.findChild<PictureView*>("Picture2")->contentsRect().width() >= 384 &&
            form.findChild<PictureView*>("Picture2")->contentsRect().height() >= 288);
}

void TestForm1::crystalInTopLeftCorner() {
    // X black, Y yellow, . white; columns and rows from the top-left corner.
    const char* const crystal[16] = {
        "................", "................", "................", "................",
        "................", "....X.XXXX.X....", "....X.XYYX.X....", "....X.XYYX.X....",
        "XXXXX.XYYX.XXXXX", "....X.XYYX.X....", "....X.XYYX.X....", "....X.XXXX.X....",
        "................", "................", "................", "................",
    };
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb want = crystal[y][x] == 'X'   ? qRgb(0, 0, 0)
                              : crystal[y][x] == 'Y' ? qRgb(255, 255, 0)
                                                     : qRgb(255, 255, 255);
            QVERIFY2(shown.pixel(x, y) == want,
                     qPrintable(QString("crystal pixel (%1, %2)").arg(x).arg(y)));
        }
    QVERIFY(!form.windowIcon().isNull());
}

void TestForm1::initialPictures() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("Label1"));

    const QImage small = Shown(form.findChild<PictureView*>("Picture1")).copy(0, 0, 96, 72);
    const QImage large = Shown(form.findChild<PictureView*>("Picture2")).copy(0, 0, 384, 288);
    for (const QImage& picture : {small, large}) {
        const int dark = CountDark(picture);
        QVERIFY2(dark > picture.width() * picture.height() / 50, "black lettering");
        QVERIFY2(dark < picture.width() * picture.height() / 2, "white field");
        QCOMPARE(picture.pixel(0, 0), qRgb(255, 255, 255));
    }
    // "X 4" runs off the large picture's bottom edge.
    QVERIFY(CountDark(large.copy(0, 287, 384, 1)) > 0);
}

void TestForm1::frameThroughTheLine() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const Bytes pixels = RandomPixels(FramePixels, 1);
    pty.Write(Framed(pixels));
    QTRY_VERIFY(ShowsFrame(form, pixels));
}

void TestForm1::frameOnScreenBeforeHandlerReturns() {
    // The frame and its period are on screen before the handler returns,
    // and exactly as a repaint of the whole window from its widgets would
    // show them, as when it is uncovered; each view painted once for it, the
    // label once when its period changed, and the window beneath them not at
    // all.
    Pty pty;
    double now = 100;
    Form1 form(pty.SlavePath(), [&now] { return now; });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PaintLog log;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             &form, form.findChild<PictureView*>("Picture1"),
             form.findChild<PictureView*>("Picture2"), form.findChild<QLabel*>("Label1"),
             form.findChild<QLabel*>("Label2")})
        widget->installEventFilter(&log);

    Bytes pixels;
    int shown = 0;
    bool onScreenInside = false;
    QImage windowInside;
    std::multiset<QObject*> paintedInside;
    connect(&form, &Form1::FrameShown, this, [&] {
        onScreenInside = ShowsFrame(form, pixels, OnScreen);
        windowInside = WindowOnScreen(&form);
        paintedInside = log.painted;
        ++shown;
    });
    // Seconds since the start before, and whether the label shows another
    // period for it: the first start has none to show, so the label keeps its
    // text; the same period again changes nothing to paint.
    const struct {
        double step;
        bool newPeriod;
    } frames[] = {{0.25, false}, {0.5, true}, {0.75, true}, {0.75, false}, {1, true}};
    for (const auto& [step, newPeriod] : frames) {
        const unsigned seed = 20 + static_cast<unsigned>(shown);
        pixels = RandomPixels(FramePixels, seed);
        now += step;
        log.painted.clear();
        pty.Write(Framed(pixels));
        QTRY_COMPARE(shown, static_cast<int>(seed - 19));
        QVERIFY2(onScreenInside, "the frame is not in the window before the handler returns");
        std::multiset<QObject*> painted{form.findChild<PictureView*>("Picture1"),
                                        form.findChild<PictureView*>("Picture2")};
        if (newPeriod) painted.insert(form.findChild<QLabel*>("Label1"));
        QCOMPARE(paintedInside, painted);
        // Nothing is left for later that would paint over it.
        QTest::qWait(50);
        QCOMPARE(WindowOnScreen(&form), windowInside);
        form.repaint();
        QCOMPARE(WindowOnScreen(&form), windowInside);
    }
}

void TestForm1::periodOnScreenWithThePictures() {
    // The period is on screen with the pictures, before the handler returns.
    Pty pty;
    double now = 100;
    Form1 form(pty.SlavePath(), [&now] { return now; });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel reference;
    reference.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reference.setFont(form.findChild<QLabel*>("Label1")->font());
    reference.setPalette(form.findChild<QLabel*>("Label1")->palette());
    reference.resize(form.findChild<QLabel*>("Label1")->size());
    QImage shownInside;
    connect(&form, &Form1::FrameShown, this, [&] {
        shownInside = WindowOnScreen(&form).copy(form.findChild<QLabel*>("Label1")->geometry());
    });
    for (const double at : {100.0, 100.0051234, 100.6, 186.25, 190.0}) {
        now = at;
        shownInside = QImage();
        pty.Write(Framed(RandomPixels(FramePixels, static_cast<unsigned>(at))));
        QTRY_VERIFY(!shownInside.isNull());
        reference.setText(form.findChild<QLabel*>("Label1")->text());
        QVERIFY2(shownInside == reference.grab().toImage().convertToFormat(QImage::Format_RGB32),
                 qPrintable(form.findChild<QLabel*>("Label1")->text()));
    }
}

void TestForm1::periodBetweenTwoFrames() {
    // In the user's number format: a German setting gives a comma.
    const QString point = qEnvironmentVariable("LC_NUMERIC").startsWith("de")
                              ? ","
                              : QLocale::system().decimalPoint();
    Pty pty;
    double now = 100;
    Form1 form(pty.SlavePath(), [&now] { return now; });
    form.show();
    const Bytes first = RandomPixels(FramePixels, 2), second = RandomPixels(FramePixels, 3);
    pty.Write(Framed(first));
    QTRY_VERIFY(ShowsFrame(form, first));
    // No start came before the first: the label keeps its text.
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("Label1"));
    now = 102.5;
    pty.Write(Framed(second));
    QTRY_VERIFY(ShowsFrame(form, second));
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), "2" + point + "5");
}

void TestForm1::framesSharingOneWrite() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const Bytes a = Framed(RandomPixels(FramePixels, 4)), bPixels = RandomPixels(FramePixels, 5),
                c = Framed(RandomPixels(FramePixels, 6));
    pty.Write(Bytes(a.begin(), a.begin() + 3000));
    QTest::qWait(50);
    // The end of A, all of B and the start of C in one write: B is shown.
    Bytes write(a.begin() + 3000, a.end());
    const Bytes b = Framed(bPixels);
    write.insert(write.end(), b.begin(), b.end());
    write.insert(write.end(), c.begin(), c.begin() + 4000);
    {
        Writer writer(pty, write);
        QTRY_VERIFY(ShowsFrame(form, bPixels));
    }
    QTest::qWait(100);
    QVERIFY(ShowsFrame(form, bPixels));
}

void TestForm1::thousandFramesBackToBack() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    Bytes stream;
    Bytes last;
    for (unsigned f = 0; f < 1000; ++f) {
        last = RandomPixels(FramePixels, 100 + f);
        const Bytes frame = Framed(last);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Writer writer(pty, stream);
    QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(form, last), 30000);
}

void TestForm1::deviceGoneKeepsLastPicture() {
    Pty pty;
    // Through a link that goes with the device, as udev's do: the number of
    // a closed pseudo-terminal may go to another program's new one at once.
    QTemporaryDir dir;
    const QString link = dir.filePath(LinkName("ttyCamera"));
    QVERIFY(QFile::link(QString::fromStdString(pty.SlavePath()), link));
    Form1 form(link.toStdString());
    form.show();
    const Bytes pixels = RandomPixels(FramePixels, 14);
    pty.Write(Framed(pixels));
    QTRY_VERIFY(ShowsFrame(form, pixels));
    // Half a frame, then the other side of the line goes away.
    const Bytes next = Framed(RandomPixels(FramePixels, 15));
    pty.Write(std::span(next).first(3000));
    pty.CloseMaster();
    QFile::remove(link);
    QTRY_VERIFY(form.Session().Port().Waiting());

    const double cpuBefore = CpuSeconds();
    QTest::qWait(1000);
    const double cpu = CpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.2,
             qPrintable(QString("%1 s of CPU in a second with the device gone").arg(cpu)));
    QVERIFY(ShowsFrame(form, pixels));
    QVERIFY(form.Session().Port().Waiting());
    QVERIFY(form.close());
    QVERIFY(!form.Session().Port().Waiting());
    QVERIFY(!form.Session().Port().PortOpen());
}

void TestForm1::missingPortShowsNoWindow() {
    const std::string path = "/dev/serialcam-no-such-port";
    try {
        Form1 form(path);
        QFAIL("opening a missing port must fail");
    } catch (const SerialError& e) {
        QVERIFY2(QString(e.what()).contains(QString::fromStdString(path)), e.what());
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());
}

void TestForm1::errorInHandlerIsReported() {
    Pty pty;
    Form1 form(pty.SlavePath());
    // A view whose bitmap is too small for the frame.
    form.findChild<PictureView*>("Picture1")->SetBitmap(QImage(50, 40, QImage::Format_RGB888));
    QSignalSpy failed(&form, &Form1::FatalError);
    form.show();
    pty.Write(Framed(RandomPixels(FramePixels, 13)));
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY2(failed[0][0].toString().contains("Picture1"), qPrintable(failed[0][0].toString()));
}

void TestForm1::closingReleasesThePort_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the window closed") << "close";
    QTest::newRow("Ctrl+Q") << "key";
    QTest::newRow("Quit in the context menu") << "menu";
}

void TestForm1::closingReleasesThePort() {
    QFETCH(QString, how);
    Pty pty;
    auto form = std::make_unique<Form1>(pty.SlavePath());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const std::filesystem::path lockFile =
        "/var/lock/LCK.." + std::filesystem::path(pty.SlavePath()).filename().string();
    const bool locks = std::filesystem::exists(lockFile); // where /var/lock is writable
    QVERIFY(OpenCount(pty.SlavePath()) > 0);
    if (how == "close") {
        QVERIFY(form->close());
    } else if (how == "key") {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keySequence(form.get(), QKeySequence("Ctrl+Q"));
    } else {
        form->findChild<QMenu*>("ContextMenu")->popup(form->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(form->findChild<QMenu*>("ContextMenu")->isVisible());
        QTest::keyClick(form->findChild<QMenu*>("ContextMenu"), Qt::Key_Q); // its access key
    }
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(OpenCount(pty.SlavePath()), 0);
    if (locks) QVERIFY(!std::filesystem::exists(lockFile));
    QVERIFY(!form->Session().Port().PortOpen());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
