// The Line window of the real window, fed through real pseudo-terminals:
// what it says of the line, that its figures are the line's in use, how it
// sits beside the main window and closes, and what a screen reader reads of
// it through AT-SPI (when run by with_atspi.py).

#include "line/LineWatch.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/PortChecks.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/WindowChecks.h"
#include "window/LineWindow.h"
#include "window/PlaceBeside.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/WindowTitle.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QWindow>
#include <QtTest>

namespace {

LineWindow* OpenLineWindow(Form1& form) {
    form.findChild<QAction*>("LineAction")->trigger();
    if (!QTest::qWaitForWindowExposed(form.findChild<LineWindow*>("LineWindow"))) return nullptr;
    return form.findChild<LineWindow*>("LineWindow");
}

/// The expected value, the port's path put in for %1.
/// value naming the pty: by its path in the Port row, by its short name in the state.
QString WithPort(const QString& value, const QString& caption, const Pty& pty) {
    if (!value.contains("%1")) return value;
    return value.arg(caption == "Port" ? QString::fromStdString(pty.SlavePath())
                                       : ShortPortName(pty.SlavePath()));
}

} // namespace

class TestLineWindow : public QObject {
    Q_OBJECT
  private slots:
    void saysWhatTheLineBrings_data();
    void saysWhatTheLineBrings();
    void figuresOfTheLineInUse();
    void drawnAtMostOnceAFrame();
    void besideTheMainWindow_data();
    void besideTheMainWindow();
    void narrowerToFitBeside();
    void closesFromTheKeyboard_data();
    void closesFromTheKeyboard();
    void readByAScreenReader();
    void mainWindowReadByAScreenReader();
    void titleChangeToldToAScreenReader();
};

void TestLineWindow::saysWhatTheLineBrings_data() {
    QTest::addColumn<Bytes>("sent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");
    const Bytes whole = Framed(RandomPixels(FramePixels, 41));
    QTest::newRow("nothing yet") << Bytes{} << "State"
                                 << "waiting for the first picture";
    QTest::newRow("pictures") << whole + whole << "State"
                              << "receiving pictures";
    QTest::newRow("silence") << Bytes{} << "State"
                             << "nothing from %1";
    QTest::newRow("bytes and no picture") << Bytes(200, 0x55) << "State"
                                          << "no pictures in what %1 sends (is the speed right?)";
    QTest::newRow("no short frame") << whole << "Last short frame"
                                    << "none";
    QTest::newRow("short frame") << whole + Framed(RandomPixels(100, 42)) + whole
                                 << "Last short frame"
                                 << "100 pixels between markers, expected 6912";
    QTest::newRow("long frame") << Framed(RandomPixels(FramePixels + 88, 43)) << "Last long frame"
                                << "7000 pixels between markers, expected 6912";
    QTest::newRow("bytes") << Bytes{1, 2, 3} + whole << "Bytes received"
                           << QLocale().toString(6917);
    QTest::newRow("outside") << Bytes{1, 2, 3} + whole << "Bytes outside frames"
                             << "3";
    QTest::newRow("speed") << Bytes{} << "Speed"
                           << "115200 baud";
    QTest::newRow("port") << Bytes{} << "Port"
                          << "%1";
}

void TestLineWindow::saysWhatTheLineBrings() {
    QFETCH(Bytes, sent);
    QFETCH(QString, caption);
    QFETCH(QString, value);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    const QString expected = WithPort(value, caption, pty);
    const int quiet = static_cast<int>(LineWatch::QuietTime.count());
    if (value.startsWith("no pictures")) {
        // Bytes that make no picture are called so only while they keep coming.
        QElapsedTimer sending;
        sending.start();
        while (sending.elapsed() < 6 * quiet && line->Value(caption) != expected) {
            QVERIFY(pty.Write(sent));
            QTest::qWait(100);
        }
        QCOMPARE(line->Value(caption), expected);
        return;
    }
    Writer writer(pty, sent);
    QTRY_COMPARE_WITH_TIMEOUT(line->Value(caption), expected, 3 * quiet);
}

void TestLineWindow::figuresOfTheLineInUse() {
    Pty first, second;
    Form1 form(first.SlavePath());
    form.show();
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    const Bytes frame = Framed(RandomPixels(FramePixels, 44));
    Writer writer(first, frame + frame + Bytes{FrameStart, 1, 2});
    QTRY_COMPARE(line->Value("Whole frames"), QString("2"));
    QTRY_COMPARE(line->Value("Counted since"), QString("1 s ago"));

    form.findChild<PortMenu*>("Ports")->AskOtherPort = [&] {
        return std::optional<std::string>(second.SlavePath());
    };
    form.findChild<PortMenu*>("Ports")->Other->trigger();
    line->Refresh();
    QCOMPARE(line->Value("Port"), QString::fromStdString(second.SlavePath()));
    QCOMPARE(line->Value("Whole frames"), QString("0"));
    QCOMPARE(line->Value("Cut frames"), QString("0"));
    QCOMPARE(line->Value("Bytes received"), QString("0"));
    QCOMPARE(line->Value("Counted since"), QString("0 s ago"));
    QCOMPARE(line->Value("Frames per second"), QString("-"));
    Writer again(second, frame);
    QTRY_COMPARE(line->Value("Bytes received"), QLocale().toString(6914));
    QCOMPARE(line->Value("Whole frames"), QString("1"));

    // A frame still open when the window closes is one the line never
    // ended: counted as cut in the figures --stats prints.
    Writer half(second, Bytes{FrameStart} + RandomPixels(500, 48));
    QTRY_COMPARE(form.Session().Stats.BytesReceived, std::uint64_t(6914 + 501));
    QCOMPARE(form.Session().Stats.Cut, std::uint64_t(0));
    form.close();
    QCOMPARE(form.Session().Stats.Cut, std::uint64_t(1));
    QVERIFY(!line->isVisible());
}

void TestLineWindow::drawnAtMostOnceAFrame() {
    // Pictures coming faster than the figures are read: the window draws
    // with some of them, never more than once for one, and takes them in.
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    QTest::qWait(100); // what the opening drew is done
    const PaintCounter paints(line);
    int shown = 0;
    connect(&form, &Form1::FrameShown, this, [&] { ++shown; });
    const int frames = 6;
    for (int n = 0; n < frames; ++n) {
        Writer writer(pty, Framed(RandomPixels(FramePixels, 60 + n)));
        QVERIFY(WaitFor([&] { return shown == n + 1; }));
        QTest::qWait(300);
    }
    QVERIFY2(
        paints.MostOfOne() <= frames,
        qPrintable(
            QString("a label painted %1 times for %2 frames").arg(paints.MostOfOne()).arg(frames)));
    QVERIFY(paints.Total() > 0);
    QTRY_COMPARE(line->Value("Whole frames"), QString::number(frames));
}

void TestLineWindow::besideTheMainWindow_data() {
    // Where the main window is on the screen, as fractions of the room left.
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("down");
    QTest::newRow("top left") << 0.0 << 0.0;
    QTest::newRow("centre, where a window manager puts it") << 0.5 << 0.5;
    QTest::newRow("right edge") << 1.0 << 0.3;
    QTest::newRow("bottom right") << 1.0 << 1.0;
}

void TestLineWindow::besideTheMainWindow() {
    QFETCH(double, across);
    QFETCH(double, down);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect room = form.screen()->availableGeometry();
    form.move(room.left() + int(across * (room.width() - form.frameGeometry().width())),
              room.top() + int(down * (room.height() - form.frameGeometry().height())));
    QTRY_VERIFY(form.frameGeometry().topLeft() != QPoint(-1, -1));
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    // A tool window of the main one: no taskbar entry of its own, kept above it.
    QCOMPARE(line->windowType(), Qt::Tool);
    QVERIFY(line->windowHandle());
    QCOMPARE(line->windowHandle()->transientParent(), form.windowHandle());
    const QRect main = form.frameGeometry();
    const QRect placed = line->frameGeometry();
    QTRY_VERIFY(room.contains(line->frameGeometry()));
    // Where there is room on any side, the pictures stay in sight.
    const QSize need = placed.size() + QSize(BesideGap, BesideGap);
    const bool someRoom =
        room.right() - main.right() >= need.width() || main.left() - room.left() >= need.width() ||
        room.bottom() - main.bottom() >= need.height() || main.top() - room.top() >= need.height();
    if (someRoom)
        QVERIFY2(!line->frameGeometry().intersects(main),
                 qPrintable(QString("at %1,%2 over the main window at %3,%4")
                                .arg(line->frameGeometry().x())
                                .arg(line->frameGeometry().y())
                                .arg(main.x())
                                .arg(main.y())));
    else
        qInfo("no room beside the main window on a screen of %dx%d", room.width(), room.height());

    // Its width stays while the figures and the state change, long ones wrapped.
    const int width = line->width();
    const int height = line->height();
    Writer writer(pty, Framed(RandomPixels(FramePixels, 45)));
    QTRY_COMPARE(line->Value("State"), QString("receiving pictures"));
    QCOMPARE(line->width(), width);
    for (int i = 0; i < 30 && line->Value("State") == "receiving pictures"; ++i) {
        QVERIFY(pty.Write(Bytes(300, 0x55)));
        QTest::qWait(100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(line->Value("State").startsWith("no pictures"), 5000);
    QCOMPARE(line->width(), width);
    QTRY_VERIFY(line->height() > height);
    // The whole sentence is there, each of its lines inside the window.
    QLabel* state = nullptr;
    for (QLabel* label : line->findChildren<QLabel*>())
        if (label->text() == line->Value("State")) state = label;
    QVERIFY(state);
    QVERIFY(line->rect().contains(state->geometry()));
    QVERIFY(state->height() >= 2 * state->fontMetrics().lineSpacing());
}

void TestLineWindow::narrowerToFitBeside() {
    // The main window where the free side is a little narrower than the
    // Line window: it opens there narrower, its values wrapped, rather
    // than over the pictures.
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.frameGeometry().topLeft() != QPoint(-1, -1));
    const QRect room = form.screen()->availableGeometry();
    LineWindow measure([] { return LineFigures{}; }, &form);
    measure.Refresh();
    const QSize border = form.frameGeometry().size() - form.size();
    const QSize whole = measure.size() + border;
    form.move(room.right() + 1 - BesideGap - (whole.width() - 40) - form.frameGeometry().width(),
              room.top() + (room.height() - form.frameGeometry().height()) / 2);
    QTRY_VERIFY(form.frameGeometry().right() + 1 + BesideGap + whole.width() - 40 ==
                room.right() + 1);
    const QRect main = form.frameGeometry();
    if (!QRect(PlaceBeside(main, whole, room), whole).intersects(main))
        QSKIP("this screen has room beside the main window for the Line window's whole width");
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    QTRY_VERIFY(room.contains(line->frameGeometry()));
    QVERIFY2(!line->frameGeometry().intersects(main),
             qPrintable(QString("at %1,%2 over the main window at %3,%4")
                            .arg(line->frameGeometry().x())
                            .arg(line->frameGeometry().y())
                            .arg(main.x())
                            .arg(main.y())));
    QVERIFY(line->width() < measure.width());
    QVERIFY(line->width() >= measure.width() * 3 / 5);
    // Each value whole inside it, a long one on more lines.
    for (QLabel* label : line->findChildren<QLabel*>())
        QVERIFY(line->rect().contains(label->geometry()));
}

void TestLineWindow::closesFromTheKeyboard_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestLineWindow::closesFromTheKeyboard() {
    QFETCH(QKeySequence, key);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    line->activateWindow();
    QTRY_VERIFY(line->isActiveWindow());
    QTest::keySequence(line, key);
    QTRY_VERIFY(!line->isVisible());
    QVERIFY(form.isVisible());
    // And opens again where it was.
    const QPoint at = line->pos();
    QVERIFY(OpenLineWindow(form));
    QCOMPARE(line->pos(), at);
}

void TestLineWindow::readByAScreenReader() {
    // The tree as a screen reader has it, dumped by a reader given by
    // with_atspi.py: one line an object, "role<TAB>name".
    const QStringList reader = AtspiReader();
    if (reader.isEmpty()) QSKIP("no AT-SPI bus: run by with_atspi.py");
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineWindow* line = OpenLineWindow(form);
    QVERIFY(line);
    const Bytes frame = Framed(RandomPixels(FramePixels, 46));
    Writer writer(pty, Bytes{9} + frame + Framed(RandomPixels(100, 47)));
    QTRY_COMPARE(line->Value("Short frames"), QString("1"));

    QString out;
    QVERIFY2(ReadByScreenReader(reader, "Line", out), qPrintable(out));
    const QStringList objects = out.split('\n');
    const QString port = QString::fromStdString(pty.SlavePath());
    for (const QString& wanted :
         {QString("dialog\tLine"), "label\tPort: " + port, QString("label\tSpeed: 115200 baud"),
          QString("label\tState: receiving pictures"),
          "label\tBytes received: " + QLocale().toString(6914 + 1 + 102),
          QString("label\tWhole frames: 1"), QString("label\tShort frames: 1"),
          QString("label\tLast short frame: 100 pixels between markers, expected 6912"),
          QString("label\tBytes outside frames: 1")})
        QVERIFY2(objects.contains(wanted), qPrintable(wanted + " not in:\n" + out));
}

void TestLineWindow::mainWindowReadByAScreenReader() {
    // The window is a window and each picture an image, by its name.
    const QStringList reader = AtspiReader();
    if (reader.isEmpty()) QSKIP("no AT-SPI bus: run by with_atspi.py");
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QString out;
    QVERIFY2(ReadByScreenReader(reader, "Form1", out), qPrintable(out));
    const QStringList objects = out.split('\n');
    for (const QString& wanted :
         {QString("frame\tForm1"),
          "image\t" + form.findChild<PictureView*>("Picture1")->accessibleName(),
          "image\t" + form.findChild<PictureView*>("Picture2")->accessibleName()})
        QVERIFY2(objects.contains(wanted), qPrintable(wanted + " not in:\n" + out));
}

void TestLineWindow::titleChangeToldToAScreenReader() {
    // The state is in the title: a reader that does not hear it change
    // never learns the line came back.
    const QStringList reader = AtspiReader();
    if (reader.isEmpty()) QSKIP("no AT-SPI bus: run by with_atspi.py");
    Pty pty;
    Form1 form("");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.windowTitle() != "Form1");
    QProcess listener;
    listener.start(reader.first(),
                   reader.mid(1) << "--names-until"
                                 << QString::number(QCoreApplication::applicationPid()) << "Form1");
    QVERIFY(WaitFor(
        [&] { return listener.canReadLine() || listener.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(listener.readLine().trimmed(), QByteArray("listening"));
    const QString before = form.windowTitle();
    form.findChild<PortChoice*>("Choice")->Choose(pty.SlavePath(), 115200);
    QCOMPARE(form.windowTitle(), QString("Form1"));
    // A reader that has just registered is made known to the program by a
    // message on the bus a moment later, and until then the program tells
    // it nothing: on a busy machine that moment can outlast the change
    // above. The change is shown again until the reader hears it.
    QElapsedTimer sinceShown;
    sinceShown.start();
    QVERIFY(WaitFor(
        [&] {
            if (listener.state() == QProcess::NotRunning) return true;
            if (sinceShown.elapsed() >= 500) {
                form.setWindowTitle(before);
                form.setWindowTitle("Form1");
                sinceShown.restart();
            }
            return false;
        },
        30000));
    QVERIFY2(listener.exitCode() == 0, listener.readAllStandardError().constData());
    QVERIFY(listener.readAllStandardOutput().contains("frame\tForm1"));
}

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
