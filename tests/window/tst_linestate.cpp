// What the window says of its line over time, on a real window and a
// pseudo-terminal fed by the simulated camera, by junk or by nothing: every
// title it shows in turn, each verdict for a second at least, and the panel
// with the port's short name whenever the title is not plain "Form1", gone
// again once pictures come.

#include "line/LineWatch.h"
#include "tests/support/PortChecks.h"
#include "tests/support/WindowChecks.h"
#include "tools/sim/Simulator.h"
#include "window/LineStatePanel.h"
#include "window/WindowTitle.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

/// What the line does for a while.
struct Step {
    enum Kind {
        Camera,   ///< the simulated camera at the line's pace, or at Fps
        Nothing,  ///< no byte
        Junk,     ///< bytes at the line's pace that hold no marker, as at a wrong speed
        Stranger, ///< the line goes, and the next terminal gets its number, then goes too
        Reader,   ///< junk, with another program reading the line beside the window
    } What;
    double Seconds;
    double Fps = 0;
};
using Timeline = QList<Step>;

/// One title as the window showed it.
struct TitleSeen {
    double At; ///< seconds since the window opened
    QString Title;
    SerialPort::State Port;
};

/// Writes to master at baud's pace from a thread of its own until stopped.
struct Feeder {
    std::atomic<bool> Stop{false};
    std::thread Thread;
    Feeder(int master, int baud, const SimOptions* camera) {
        Thread = std::thread([this, master, baud, camera] {
            if (camera) {
                StreamFrames(master, *camera, Stop);
                return;
            }
            // Bytes with neither marker, 64 at a time at the line's pace.
            const Bytes junk(64, 0x55);
            const auto gap = std::chrono::duration<double>(64 * 10.0 / baud);
            while (!Stop) {
                if (::write(master, junk.data(), junk.size()) < 0 && errno != EAGAIN) return;
                std::this_thread::sleep_for(gap);
            }
        });
    }
    ~Feeder() {
        Stop = true;
        Thread.join();
    }
};

/// Runs a Stranger step: the line goes, the next terminal under its number
/// stays a while and goes too. False when another program took the number,
/// before the stranger or after it.
bool StrangerComesAndGoes(std::unique_ptr<Pty>& line, Form1& form, double seconds) {
    const std::string path = line->SlavePath();
    WaitPastChangeOf(path);
    line.reset();
    if (!WaitFor([&] { return form.Session().Port().Waiting(); })) return false;
    std::vector<std::unique_ptr<Pty>> spare;
    std::unique_ptr<Pty> next;
    for (int i = 0; i < 64 && !next; ++i) {
        auto pty = std::make_unique<Pty>();
        (pty->SlavePath() == path ? next : spare.emplace_back()) = std::move(pty);
    }
    if (!next) return false;
    spare.clear();
    if (!WaitFor([&] { return form.Session().Port().Current() == SerialPort::State::Stranger; }))
        return false;
    QTest::qWait(static_cast<int>(seconds * 1000));
    next.reset();
    QTest::qWait(static_cast<int>(seconds * 1000));
    // Terminals of programs run meanwhile may take the number once more.
    return !QFile::exists(QString::fromStdString(path));
}

/// Pixels of the panel's colour in the window as grab() draws it.
int PanelPixels(QWidget& form) {
    const QImage window = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x)
            count += window.pixel(x, y) == qRgb(255, 236, 153);
    return count;
}

/// A program called cat that reads the line at path beside the window,
/// taking no lock, until it is killed; its pid.
pid_t StartReader(const std::string& path) {
    const pid_t child = fork();
    if (child != 0) return child;
    prctl(PR_SET_NAME, "cat");
    for (int inherited = 3; inherited < 1024; ++inherited)
        ::close(inherited);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
    char chunk[256];
    while (fd >= 0 && ::read(fd, chunk, sizeof chunk) >= 0) {
    }
    _exit(0);
}

} // namespace

Q_DECLARE_METATYPE(Timeline)

class TestLineState : public QObject {
    Q_OBJECT
  private slots:
    void timeline_data();
    void timeline();
    void shortNames_data();
    void shortNames();
    void panelGoesWhenPicturesCome_data();
    void panelGoesWhenPicturesCome();
};

void TestLineState::timeline_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<Timeline>("line");
    QTest::addColumn<QStringList>("titles"); // %1: the port's short name
    const QString nothing = "Form1 \u2014 nothing from %1";
    const QString junk = "Form1 \u2014 no pictures in what %1 sends (is the speed right?)";
    QTest::newRow("115200, then the camera stops")
        << 115200 << Timeline{{Step::Camera, 4}, {Step::Nothing, 3}}
        << QStringList{"Form1", nothing};
    QTest::newRow("19200, 3.6 s a frame, then the camera stops")
        << 19200 << Timeline{{Step::Camera, 12}, {Step::Nothing, 3}}
        << QStringList{"Form1", nothing};
    QTest::newRow("camera at 0.45 frames a second")
        << 115200 << Timeline{{Step::Camera, 9.5, 0.45}} << QStringList{"Form1"};
    QTest::newRow("camera starts 1.8 s after the port opens")
        << 115200 << Timeline{{Step::Nothing, 1.8}, {Step::Camera, 4}} << QStringList{"Form1"};
    QTest::newRow("junk after a silence") << 115200 << Timeline{{Step::Nothing, 3}, {Step::Junk, 4}}
                                          << QStringList{"Form1", nothing, junk};
    // A program that takes no lock gets part of the bytes, or all: it is
    // the cause, whichever verdict its share leaves.
    QTest::newRow("junk, with another program reading beside it")
        << 115200 << Timeline{{Step::Reader, 4}}
        << QStringList{"Form1", "Form1 \u2014 cat (pid %2) reads %1 too"};
    QTest::newRow("a stranger under the name, gone again")
        << 115200 << Timeline{{Step::Camera, 1}, {Step::Stranger, 1.5}}
        << QStringList{"Form1", "Form1 \u2014 %1 went away; waiting for it",
                       "Form1 \u2014 %1 now leads to another device; waiting for the camera's",
                       "Form1 \u2014 %1 went away; waiting for it"};
}

void TestLineState::timeline() {
    QFETCH(int, baud);
    QFETCH(Timeline, line);
    QFETCH(QStringList, titles);
    auto pty = std::make_unique<Pty>();
    const QString port = ShortPortName(pty->SlavePath());
    QElapsedTimer clock;
    clock.start();
    std::vector<TitleSeen> shown; // outlives the window, which says its close
    Form1 form(pty->SlavePath(), SteadySeconds, baud);
    shown.push_back({0, form.windowTitle(), form.Session().Port().Current()});
    connect(&form, &QWidget::windowTitleChanged, this, [&](const QString& title) {
        shown.push_back({clock.elapsed() / 1000.0, title, form.Session().Port().Current()});
        // The panel says it whenever the title does.
        QCOMPARE(form.findChild<LineStatePanel*>("StatePanel")->isVisibleTo(&form),
                 title != "Form1");
        if (title != "Form1" && form.Session().Port().PortOpen())
            QVERIFY2(form.findChild<LineStatePanel*>("StatePanel")->Text().contains(port),
                     qPrintable(form.findChild<LineStatePanel*>("StatePanel")->Text()));
    });
    form.show();

    pid_t reader = 0;
    auto stopReader = qScopeGuard([&] {
        if (reader <= 0) return;
        ::kill(reader, SIGKILL);
        waitpid(reader, nullptr, 0);
    });
    for (const Step& step : line) {
        SimOptions camera;
        camera.Baud = baud;
        camera.Fps = step.Fps;
        switch (step.What) {
        case Step::Camera: {
            Feeder feeder(pty->Master(), baud, &camera);
            QTest::qWait(static_cast<int>(step.Seconds * 1000));
            break;
        }
        case Step::Reader:
            reader = StartReader(pty->SlavePath());
            [[fallthrough]];
        case Step::Junk: {
            Feeder feeder(pty->Master(), baud, nullptr);
            QTest::qWait(static_cast<int>(step.Seconds * 1000));
            break;
        }
        case Step::Nothing:
            QTest::qWait(static_cast<int>(step.Seconds * 1000));
            break;
        case Step::Stranger:
            if (!StrangerComesAndGoes(pty, form, step.Seconds))
                QSKIP("another program took the line's number first");
            break;
        }
    }

    QStringList said;
    QString timeline;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        said << shown[i].Title;
        timeline += QString("%1 s: %2\n").arg(shown[i].At, 0, 'f', 2).arg(shown[i].Title);
    }
    QStringList wanted;
    for (const QString& title : titles)
        wanted << QString(title).replace("%1", port).replace("%2", QString::number(reader));
    // Another test's pseudo-terminal may take the number once ours has gone:
    // that stranger comes and goes like ours did, and is said alike.
    while (line.back().What == Step::Stranger && said.size() >= wanted.size() + 2 &&
           said.mid(said.size() - 2) == wanted.mid(wanted.size() - 2) &&
           said.mid(said.size() - 4, 2) == wanted.mid(wanted.size() - 2)) {
        qInfo("another program's pseudo-terminal took the number after ours");
        said.resize(said.size() - 2);
    }
    QVERIFY2(said == wanted, qPrintable(timeline));
    // A verdict stands a second at least; what the port does is said as it happens.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i)
        if (shown[i].Port == shown[i + 1].Port)
            QVERIFY2(shown[i + 1].At - shown[i].At >= 0.95, qPrintable(timeline));
    // The panel is drawn over the period while the title says more than "Form1".
    if (said.last() == "Form1")
        QCOMPARE(PanelPixels(form), 0);
    else
        QVERIFY(PanelPixels(form) > 1000);
}

void TestLineState::panelGoesWhenPicturesCome_data() {
    QTest::addColumn<SerialPort::State>("port");
    QTest::addColumn<LineWatch::State>("arriving");
    QTest::newRow("after nothing") << SerialPort::State::Watching << LineWatch::State::Silent;
    QTest::newRow("after no pictures")
        << SerialPort::State::Watching << LineWatch::State::NoPictures;
    QTest::newRow("after the line was away")
        << SerialPort::State::Away << LineWatch::State::Pictures;
}

/// The panel on a window of its own: said, and gone again with the first
/// picture, from the window as it is drawn.
void TestLineState::panelGoesWhenPicturesCome() {
    QFETCH(SerialPort::State, port);
    QFETCH(LineWatch::State, arriving);
    QWidget window;
    window.resize(320, 240);
    auto* panel = new LineStatePanel(&window);
    panel->setGeometry(10, 10, 220, 140);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    panel->Say(DescribeLine(port, arriving, "pts/3", 115200), "pts/3");
    QVERIFY(panel->isVisibleTo(&window));
    QVERIFY(PanelPixels(window) > 1000);
    panel->PictureShown();
    panel->Say(
        DescribeLine(SerialPort::State::Watching, LineWatch::State::Pictures, "pts/3", 115200),
        "pts/3");
    QVERIFY(!panel->isVisibleTo(&window));
    QCOMPARE(PanelPixels(window), 0);
}

void TestLineState::shortNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    QTest::newRow("pseudo-terminal") << "/dev/pts/3"
                                     << "pts/3";
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("by-path link") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
                                  << "pci-0000:00:14.0-usb-0:2:1.0-port0";
    QTest::newRow("a link of the user's") << "/home/user/camera"
                                          << "camera";
    QTest::newRow("as typed, relative") << "camera"
                                        << "camera";
}

void TestLineState::shortNames() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ShortPortName(path.toStdString()), name);
}

QTEST_MAIN(TestLineState)
#include "tst_linestate.moc"
