// The port listing read from a small made-up machine: a sysfs tree and a
// /dev with its by-id links, laid out the way the kernel and udev lay them.

#include "line/choice/PortList.h"
#include "line/choice/RememberedLine.h"
#include "line/choice/StartLine.h"
#include "tests/support/FakeMachine.h"

#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

class TestPortList : public QObject {
    Q_OBJECT
  public:
    TestPortList() { qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit()); }

  private:
    QTemporaryDir configHome_;

  private slots:
    void listsTheMachinesPorts();
    void describesWhatThePortIs_data();
    void describesWhatThePortIs();
    void noPorts_data();
    void noPorts();
    void linkNamesPrintedSafely();
    void menuNames();
    void startLine_data();
    void startLine();
    void rememberedInTheUsersConfiguration();
    void rememberedLink_data();
    void rememberedLink();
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
                                             << "USB 067b:2303 Prolific \\x1b[2J\\x07 \\u009b";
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
             (machine.Dev() / "serial/by-id/usb-Evil\\x1b]0;owned\\x07-if00-port0").string());
}

void TestPortList::menuNames() {
    FakeMachine machine;
    machine.Tty("ttyUSB0", machine.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R USB UART", "",
                                             "ftdi_sio"));
    machine.Tty("ttyUSB1", machine.UsbDevice("1-2", "1a86", "7523", "", "", "", "ch341"));
    machine.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "4");
    QStringList names;
    for (const PortInfo& port : ListPorts(machine.Sys(), machine.Dev()))
        names << QString::fromStdString(PortMenuName(port));
    QCOMPARE(names, QStringList({"Serial port (ttyS0)", "FTDI FT232R USB UART (ttyUSB0)",
                                 "USB 1a86:7523 (ttyUSB1)"}));
}

void TestPortList::startLine_data() {
    // The machine: an adapter with a by-id link, and a first serial port;
    // "second" plugs in a second adapter. Paths are relative to its /dev.
    QTest::addColumn<QString>("given");      ///< PORT on the command line, or empty
    QTest::addColumn<int>("givenBaud");      ///< --baud, or 0
    QTest::addColumn<QString>("remembered"); ///< the port remembered, or empty
    QTest::addColumn<bool>("second");        ///< two adapters plugged in
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");

    const QString adapter = "serial/by-id/usb-FTDI_FT232R-if00-port0";
    QTest::newRow("remembered and present") << "" << 0 << adapter << true << adapter << 57600;
    QTest::newRow("remembered as the kernel's name, present")
        << "" << 0 << "ttyUSB0" << true << "ttyUSB0" << 57600;
    QTest::newRow("remembered and gone, one adapter")
        << "" << 0 << "serial/by-id/usb-gone-if00-port0" << false << adapter << 115200;
    QTest::newRow("remembered and gone, two adapters")
        << "" << 0 << "serial/by-id/usb-gone-if00-port0" << true << "/dev/ttyS0" << 115200;
    QTest::newRow("nothing remembered, one adapter") << "" << 0 << "" << false << adapter << 115200;
    // The remembered port goes before the only adapter.
    QTest::newRow("remembered first port, one adapter")
        << "" << 0 << "ttyS0" << false << "ttyS0" << 57600;
    // A path that is there but no port of the machine, as a pseudo-terminal.
    QTest::newRow("remembered no port") << "" << 0 << "not-a-port" << false << adapter << 115200;
    QTest::newRow("PORT wins") << "ttyS0" << 0 << adapter << false << "ttyS0" << 115200;
    QTest::newRow("PORT is the remembered one by another name")
        << "ttyUSB0" << 0 << adapter << false << "ttyUSB0" << 57600;
    QTest::newRow("--baud wins") << "" << 9600 << adapter << false << adapter << 9600;
    // A port served over the network is taken back as typed, with its speed.
    QTest::newRow("remembered network address")
        << "" << 0 << "rfc2217://pi:7000" << true << "rfc2217://pi:7000" << 57600;
    QTest::newRow("network address given")
        << "socket://pi:8880" << 0 << adapter << false << "socket://pi:8880" << 115200;
}

void TestPortList::startLine() {
    QFETCH(QString, given);
    QFETCH(int, givenBaud);
    QFETCH(QString, remembered);
    QFETCH(bool, second);
    QFETCH(QString, port);
    QFETCH(int, baud);
    FakeMachine machine;
    machine.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "4");
    machine.Tty("ttyUSB0",
                machine.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R", "", "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R-if00-port0", "ttyUSB0");
    if (second)
        machine.Tty("ttyACM0",
                    machine.UsbDevice("1-2", "2341", "0043", "Arduino", "", "", "cdc_acm"));
    std::ofstream(machine.Dev() / "not-a-port").flush();
    const auto inDev = [&](const QString& path) {
        return path.isEmpty() || path.startsWith('/') || path.contains("://")
                   ? path.toStdString()
                   : (machine.Dev() / path.toStdString()).string();
    };
    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    const LineChoice line = StartLine(given.isEmpty() ? std::nullopt : std::optional(inDev(given)),
                                      givenBaud ? std::optional(givenBaud) : std::nullopt,
                                      LineChoice{inDev(remembered), 57600}, ports, machine.Dev());
    QCOMPARE(line.Port, inDev(port));
    QCOMPARE(line.Baud, baud);
}

void TestPortList::rememberedInTheUsersConfiguration() {
    // In a configuration folder of the test's own, set before Qt looks for one.
    FakeMachine machine;
    machine.Tty("ttyUSB0",
                machine.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R", "", "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R-if00-port0", "ttyUSB0");
    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    const std::string byId = (machine.Dev() / "serial/by-id/usb-FTDI_FT232R-if00-port0").string();

    QCOMPARE(LoadRememberedLine().Port, std::string());
    // Opened by its kernel name, remembered by the link that keeps its name
    // in another socket.
    const auto kept =
        LineToRemember({(machine.Dev() / "ttyUSB0").string(), 230400}, ports, machine.Dev());
    QVERIFY(kept);
    QCOMPARE(kept->Port, byId);
    SaveRememberedLine(*kept);
    QCOMPARE(LoadRememberedLine().Port, byId);
    QCOMPARE(LoadRememberedLine().Baud, 230400);
    QVERIFY(QFile::exists(configHome_.filePath("serialcam/serialcam.ini")));
    // A network address is kept as typed: the name, not what it resolved to.
    const auto network = LineToRemember({"rfc2217://Pi.local:7000", 57600}, ports, machine.Dev());
    QVERIFY(network && network->Port == "rfc2217://Pi.local:7000" && network->Baud == 57600);
    // A pseudo-terminal is no port to remember.
    QVERIFY(
        !LineToRemember({(machine.Dev() / "not-there").string(), 115200}, ports, machine.Dev()));
}

void TestPortList::rememberedLink_data() {
    QTest::addColumn<QString>("named");   ///< how the user named the line
    QTest::addColumn<bool>("remembered"); ///< kept for the next start, by the link's whole path
    // A bridge's or a udev rule's name for the line, whatever is behind it.
    QTest::newRow("a link to a pseudo-terminal") << "link" << true;
    QTest::newRow("the link, typed relative") << "relative link" << true;
    // Its number goes to the next terminal window.
    QTest::newRow("a bare pseudo-terminal") << "bare" << false;
}

void TestPortList::rememberedLink() {
    QFETCH(QString, named);
    QFETCH(bool, remembered);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    auto closeMaster = qScopeGuard([&] { ::close(master); });
    const std::string slave = ptsname(master);
    QTemporaryDir folder;
    const std::string link = folder.filePath("camera").toStdString();
    QVERIFY(QFile::link(QString::fromStdString(slave), QString::fromStdString(link)));
    const QString before = QDir::currentPath();
    auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(folder.path()));
    const std::string path = named == "link" ? link : named == "bare" ? slave : "camera";

    FakeMachine machine;
    const std::vector<PortInfo> ports = ListPorts(machine.Sys(), machine.Dev());
    const auto kept = LineToRemember({path, 230400}, ports, machine.Dev());
    if (!remembered) {
        QVERIFY(!kept);
        return;
    }
    QVERIFY(kept);
    QCOMPARE(kept->Port, link);
    SaveRememberedLine(*kept);
    // The next start takes it while it leads somewhere, not once it is gone.
    const LineChoice next =
        StartLine(std::nullopt, std::nullopt, LoadRememberedLine(), ports, machine.Dev());
    QCOMPARE(next.Port, link);
    QCOMPARE(next.Baud, 230400);
    QVERIFY(QFile::remove(QString::fromStdString(link)));
    QCOMPARE(StartLine(std::nullopt, std::nullopt, LoadRememberedLine(), ports, machine.Dev()).Port,
             std::string("/dev/ttyS0"));
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
