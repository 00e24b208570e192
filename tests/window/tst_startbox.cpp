// The first start when the port cannot be opened: the ports the start box
// offers on a made-up machine, and where each of its answers leads, on the
// real box and window with a private configuration folder.

#include "tests/support/FakeMachine.h"
#include "tests/support/PortChecks.h"
#include "tests/support/WindowChecks.h"
#include "window/WindowPictures.h"
#include "window/app/RunViewer.h"
#include "window/app/StartBox.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

/// Adds a USB adapter as ttyUSB<n>, with its by-id link, to machine.
void Adapter(FakeMachine& machine, int n) {
    // For n = 0 this is ttyUSB0 on USB device 1-2 with serial A50280. The serial ends in n so that
    // two adapters get different by-id links. The tests spell those links out, so a change here
    // must be made there too.
    const std::string name = "ttyUSB" + std::to_string(n);
    const std::string usb = "1-" + std::to_string(n + 2);
    const std::string serial = "A5028" + std::to_string(n);
    machine.UsbDevice(usb, "0403", "6001", "FTDI", "FT232R USB UART", serial, "ftdi_sio");
    machine.Tty(name,
                machine.Device("pci0000:00/0000:00:14.0/usb1/" + usb + "/" + usb + ":1.0/" + name,
                               "usb-serial", "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0", name);
}

// QIcon has no equality operator, so icons are compared as images; one size and one pixel format
// keep two renderings of the same icon equal.
QImage IconPicture(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

/// Calls step every few milliseconds until it says it is done.
void Every(const std::function<bool()>& step) {
    // The timer has no parent and frees itself once step returns true. It holds its own copy of
    // step, since the caller's is gone by the time it fires, and it ticks only while an event loop
    // runs.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (step()) timer->deleteLater();
    });
    timer->start(20);
}

// Null until such a widget is on the screen, so a step can poll with it. Hidden ones are passed
// over.
template <typename T> T* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

} // namespace

// Qt Test pairs each test with the _data slot of the same name and runs it once for each row.
class TestStartBox : public QObject {
    Q_OBJECT
  private slots:
    void offersListedPorts_data();
    void offersListedPorts();
    void answersLeadOn_data();
    void answersLeadOn();
};

void TestStartBox::offersListedPorts_data() {
    QTest::addColumn<int>("adapters");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("chosen"); // a path under the fake dev; empty for none
    const QString first = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50280-if00-port0";
    const QString second = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50281-if00-port0";
    QTest::newRow("the built-in port failed, one adapter") << 1 << "ttyS0" << first;
    QTest::newRow("the adapter failed") << 1 << first << "ttyS0";
    // Here the adapter is named another way than by its link. The answer must still be the other
    // port, not the same adapter under its by-id name.
    QTest::newRow("the adapter failed by its kernel name") << 1 << "ttyUSB0"
                                                           << "ttyS0";
    QTest::newRow("one of two adapters failed") << 2 << first << second;
    QTest::newRow("two adapters, the built-in port failed") << 2 << "ttyS0" << first;
    // The failed path matches no listed port, so the built-in one is still there to offer.
    QTest::newRow("a path of no port failed") << 0 << "pts/7"
                                              << "ttyS0";
    // Nothing is left to suggest, which the empty string stands for.
    QTest::newRow("the only port failed") << 0 << "ttyS0"
                                          << "";
}

void TestStartBox::offersListedPorts() {
    QFETCH(int, adapters);
    QFETCH(QString, failed);
    QFETCH(QString, chosen);
    FakeMachine machine;
    // The built-in port exists in every row, hence 1 + adapters below: with two adapters the list
    // holds three.
    machine.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "4");
    for (int n = 0; n < adapters; ++n)
        Adapter(machine, n);
    // The rows hold paths relative to dev, because the fake machine's folder is known only here.
    const auto under = [&machine](const QString& path) {
        return (machine.Dev() / path.toStdString()).string();
    };
    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    QCOMPARE(int(ports.size()), 1 + adapters);

    StartBox box("cannot open it", OfferPorts(ports, under(failed), machine.Dev()));
    QCOMPARE(box.Port->count(), 1 + adapters); // the one that failed among them
    // With no port to suggest, the box offers the start of a path to complete and keeps Open
    // disabled until more is typed.
    if (chosen.isEmpty()) {
        QCOMPARE(box.Port->currentText(), QString("/dev/"));
        QVERIFY(!box.OpenPort->isEnabled());
    } else {
        // The path must match exactly, but the entry's text only has to begin with it, which
        // leaves room for a description after it.
        QCOMPARE(box.ChosenPath(), under(chosen));
        QVERIFY(box.Port->currentText().startsWith(QString::fromStdString(under(chosen))));
        QVERIFY(box.OpenPort->isEnabled());
    }
    QVERIFY(box.WithoutPort->isEnabled());
    // A path typed is taken as typed.
    box.Port->setEditText(" /dev/pts/9 ");
    // The blanks around the typed path are dropped. Open must also come alive in the row where it
    // was disabled above.
    QCOMPARE(box.ChosenPath(), std::string("/dev/pts/9"));
    QVERIFY(box.OpenPort->isEnabled());
}

void TestStartBox::answersLeadOn_data() {
    QTest::addColumn<QString>("answer");
    // What RunViewer returns: 0 when the window came up and was closed, 1 when the box was closed
    // without an answer.
    QTest::addColumn<int>("code");
    QTest::newRow("Open Without Port") << "without" << 0;
    QTest::newRow("Open, a path typed") << "open" << 0;
    QTest::newRow("Close") << "close" << 1;
}

void TestStartBox::answersLeadOn() {
    QFETCH(QString, answer);
    QFETCH(int, code);
    QTemporaryDir config;
    // Set before RunViewer starts, so that whatever it stores lands in the folder checked at the
    // end.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    FakeMachine machine;
    Adapter(machine, 0);
    Pty camera;

    ViewerRun run;
    // Opening this path fails, which is what brings up the start box.
    run.Line.Port = "/dev/serialcam-no-such-port";
    run.StartChosen = true;
    // With this on, the empty folder at the end shows that the choice itself was not stored, not
    // merely that storing was off.
    run.Remember = true;
    run.SysRoot = machine.Sys();
    run.DevRoot = machine.Dev();
    // The steps below only record what they see; the checks wait until RunViewer has returned.
    QString offered, boxTitle, title;
    QImage boxIcon, windowIcon;
    bool pictures = false;
    const Bytes frame = RandomPixels(FramePixels, 51);
    // Polling is set up first because RunViewer returns only when the viewer is done, and the
    // steps run inside its event loop.
    Every([&] {
        StartBox* box = Shown<StartBox>();
        if (!box) return false;
        offered = box->Port->currentText();
        boxTitle = box->windowTitle();
        boxIcon = IconPicture(box->windowIcon());
        if (answer == "without") {
            box->WithoutPort->click();
        } else if (answer == "open") {
            box->Port->setEditText(QString::fromStdString(camera.SlavePath()));
            box->OpenPort->click();
        } else {
            // No window follows this answer, so no second poll is started and title stays empty.
            box->close();
            return true;
        }
        // The window comes only after the box is answered, so a poll of its own waits for it.
        Every([&] {
            Form1* form = Shown<Form1>();
            if (!form) return false;
            title = form->windowTitle();
            windowIcon = IconPicture(form->windowIcon());
            // Proves that the typed line is really read: a frame written to the camera's end must
            // show in the window within 5 seconds. If the write fails there is no wait.
            if (answer == "open")
                pictures = camera.Write(Framed(frame)) &&
                           WaitFor([&] { return ShowsFrame(*form, frame); }, 5000);
            // Lets RunViewer return; without it the test would hang there.
            form->close();
            return true;
        });
        return true;
    });
    QCOMPARE(RunViewer(std::move(run)), code);
    qunsetenv("XDG_CONFIG_HOME");

    // This machine has one adapter and no built-in port, so the adapter's by-id link is the
    // suggestion.
    QVERIFY2(
        offered.startsWith(QString::fromStdString(
            (machine.Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50280-if00-port0").string())),
        qPrintable(offered));
    QCOMPARE(boxTitle, QString("serialcam"));
    QCOMPARE(boxIcon, IconPicture(ViewerIcon()));
    if (answer == "without") {
        QCOMPARE(title, QString("Form1 \u2014 no port: right-click to choose one"));
        QCOMPARE(windowIcon, IconPicture(ViewerIcon()));
    } else if (answer == "open") {
        QCOMPARE(title, QString("Form1"));
        QVERIFY(pictures);
    } else {
        QVERIFY(title.isEmpty());
    }
    // Nothing here is a port of this machine to remember.
    QVERIFY(QDir(config.path()).isEmpty());
}

// Q_OBJECT is used in a .cpp file, so moc's output has to be included below for the class to link.
QTEST_MAIN(TestStartBox)
#include "tst_startbox.moc"
