// The port listing read from a small made-up machine: a sysfs tree and a
// /dev with its by-id links, laid out the way the kernel and udev lay them.

#include "reception/PortList.h"
#include "tests/FakeMachine.h"

#include <QtTest>

class TestPortList : public QObject {
    Q_OBJECT
  private slots:
    void listsTheMachinesPorts();
    void describesWhatThePortIs_data();
    void describesWhatThePortIs();
    void noPorts_data();
    void noPorts();
    void linkNamesPrintedSafely();
};

// A USB adapter with a by-id link, one without, UARTs of both sysfs layouts
// (three with a chip, two empty slots) and the virtual terminals every machine has.
void TestPortList::listsTheMachinesPorts() {
    FakeMachine machine;
    machine.UsbDevice("1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio");
    machine.Tty("ttyUSB0", machine.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0",
                                          "usb-serial", "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    machine.Tty("ttyACM0", machine.UsbDevice("1-3", "2341", "0043", "Arduino (www.arduino.cc)", "",
                                             "", "cdc_acm"));
    machine.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "4");
    machine.SerialCoreUart("pnp0/00:01", "serial", "ttyS1", "0");
    // Older kernels: the terminal sits right under the hardware device.
    const fs::path platform = machine.Device("platform/serial8250", "platform", "serial8250");
    FakeMachine::Attribute(machine.Tty("ttyS10", platform) / "type", "4");
    FakeMachine::Attribute(machine.Tty("ttyS2", platform) / "type", "4");
    FakeMachine::Attribute(machine.Tty("ttyS3", platform) / "type", "0");
    for (const char* name : {"tty0", "tty1", "ptmx", "console"})
        machine.Tty(name, {});

    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    const QString dev = QString::fromStdString(machine.Dev().string());
    const QString byId = dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QStringList expected{
        dev + "/ttyACM0 | ttyACM0 | USB 2341:0043 Arduino (www.arduino.cc)",
        dev + "/ttyS0 | ttyS0 | driver serial",
        dev + "/ttyS2 | ttyS2 | driver serial8250",
        dev + "/ttyS10 | ttyS10 | driver serial8250",
        byId + " | ttyUSB0 | USB 0403:6001 FTDI FT232R USB UART, serial number A50285BI",
    };
    QStringList got;
    for (const PortInfo& port : ports)
        got << QString::fromStdString(port.Path + " | " + port.KernelName + " | " + port.What);
    QCOMPARE(got, expected);

    // Printed with the path first and the columns lined up, so a path can
    // be copied and the names read down.
    const QStringList lines = QString::fromStdString(PortListText(ports)).split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.last().isEmpty());
    const qsizetype nameColumn = byId.size() + 2;
    const qsizetype whatColumn = nameColumn + QString("ttyACM0").size() + 2;
    for (int i = 0; i < 5; ++i) {
        const PortInfo& port = ports[i];
        QVERIFY2(lines[i].startsWith(QString::fromStdString(port.Path + " ")),
                 qPrintable(lines[i]));
        QCOMPARE(lines[i].mid(nameColumn, whatColumn - nameColumn).trimmed(),
                 QString::fromStdString(port.KernelName));
        QCOMPARE(lines[i].mid(whatColumn), QString::fromStdString(port.What));
    }
}

void TestPortList::describesWhatThePortIs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("USB, all strings") << "usb-full"
                                      << "USB 10c4:ea60 Silicon Labs CP2102, serial number 0001";
    QTest::newRow("USB, ids only") << "usb-bare"
                                   << "USB 1a86:7523";
    // A device's own strings could steer the terminal the list is printed on.
    QTest::newRow("USB, control characters") << "usb-escape"
                                             << "USB 067b:2303 Prolific ?[2J? ?";
    QTest::newRow("UART without a driver") << "no-driver"
                                           << "";
}

void TestPortList::describesWhatThePortIs() {
    QFETCH(QString, kind);
    QFETCH(QString, what);
    FakeMachine machine;
    fs::path device;
    if (kind == "usb-full") {
        device =
            machine.UsbDevice("1-1", "10c4", "ea60", "Silicon Labs", "CP2102", "0001", "cp210x");
    } else if (kind == "usb-bare") {
        device = machine.UsbDevice("1-1", "1a86", "7523", "", "", "", "ch341");
    } else if (kind == "usb-escape") {
        device = machine.UsbDevice("1-1", "067b", "2303", "Prolific", "\x1b[2J\x07 \xc2\x9b", "",
                                   "pl2303");
    } else {
        device = machine.Device("platform/uart0");
    }
    machine.Tty("ttyX0", device);

    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    QCOMPARE(ports.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(ports[0].What), what);
    QCOMPARE(ports[0].Path, (machine.Dev() / "ttyX0").string());
}

void TestPortList::noPorts_data() {
    QTest::addColumn<QString>("machine");
    QTest::newRow("nothing at all") << "empty";
    QTest::newRow("virtual terminals and empty UART slots") << "virtual";
    QTest::newRow("no sysfs") << "missing";
}

void TestPortList::noPorts() {
    QFETCH(QString, machine);
    FakeMachine fake;
    fs::path sys = fake.Sys();
    if (machine == "virtual") {
        fake.Tty("tty0", {});
        fake.Tty("ptmx", {});
        fake.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "0");
        fake.ById("usb-gone-if00-port0", "ttyUSB7"); // a link left over from an adapter
    } else if (machine == "missing") {
        sys /= "absent";
    }
    const std::vector<PortInfo> ports = ListPorts(sys, fake.Dev());
    QVERIFY(ports.empty());
    const std::string text = PortListText(ports);
    QVERIFY(text.starts_with("no serial ports found"));
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1);
}

void TestPortList::linkNamesPrintedSafely() {
    // udev builds by-id names from the device's own strings, which can
    // carry what a terminal would take for a command.
    FakeMachine machine;
    machine.Tty("ttyUSB0", machine.UsbDevice("1-1", "067b", "2303", "", "", "", "pl2303"));
    machine.ById("usb-Evil\x1b]0;owned\x07-if00-port0", "ttyUSB0");
    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    QCOMPARE(ports.size(), std::size_t(1));
    QCOMPARE(ports[0].Path,
             (machine.Dev() / "serial/by-id/usb-Evil?]0;owned?-if00-port0").string());
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
