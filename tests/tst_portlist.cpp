// The port listing read from a small made-up machine: a sysfs tree and a
// /dev with its by-id links, laid out the way the kernel and udev lay them.

#include "reception/PortList.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

namespace fs = std::filesystem;

namespace {

/// A fake /sys and /dev under one temporary folder. Links are relative, as
/// the kernel's are, so the tree means the same wherever it lies.
class FakeMachine {
  public:
    FakeMachine() : root_(dir_.path().toStdString()) {
        fs::create_directories(Sys() / "class/tty");
        fs::create_directories(Dev());
    }
    fs::path Sys() const { return root_ / "sys"; }
    fs::path Dev() const { return root_ / "dev"; }

    /// A device folder under sys/devices, with the bus it is on and its driver.
    fs::path Device(const std::string& path, const std::string& bus = "",
                    const std::string& driver = "") {
        const fs::path dir = Sys() / "devices" / path;
        fs::create_directories(dir);
        if (!bus.empty()) {
            fs::create_directories(Sys() / "bus" / bus / "drivers");
            Link(dir / "subsystem", Sys() / "bus" / bus);
        }
        if (!driver.empty()) {
            fs::create_directories(Sys() / "bus" / bus / "drivers" / driver);
            Link(dir / "driver", Sys() / "bus" / bus / "drivers" / driver);
        }
        return dir;
    }

    /// A terminal: sys/class/tty/<name> leading to <device>/tty/<name>, whose
    /// device link leads back to device; no device means a virtual one. Its
    /// node in dev is a plain file: nothing here opens it.
    fs::path Tty(const std::string& name, const fs::path& device) {
        const fs::path dir =
            device.empty() ? Sys() / "devices/virtual/tty" / name : device / "tty" / name;
        fs::create_directories(dir);
        if (!device.empty()) Link(dir / "device", device);
        Link(Sys() / "class/tty" / name, dir);
        std::ofstream(Dev() / name).flush();
        return dir;
    }

    void ById(const std::string& linkName, const std::string& node) {
        fs::create_directories(Dev() / "serial/by-id");
        Link(Dev() / "serial/by-id" / linkName, Dev() / node);
    }

    static void Attribute(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }

    /// A USB device at usb1/<port> with these attributes (empty ones left
    /// out), and its first interface.
    fs::path UsbDevice(const std::string& port, const std::string& vendor,
                       const std::string& product, const std::string& manufacturer,
                       const std::string& productName, const std::string& serial,
                       const std::string& driver) {
        const fs::path device = Device("pci0000:00/0000:00:14.0/usb1/" + port, "usb", "usb");
        for (const auto& [name, text] :
             {std::pair{"idVendor", vendor}, std::pair{"idProduct", product},
              std::pair{"manufacturer", manufacturer}, std::pair{"product", productName},
              std::pair{"serial", serial}})
            if (!text.empty()) Attribute(device / name, text);
        return Device("pci0000:00/0000:00:14.0/usb1/" + port + "/" + port + ":1.0", "usb", driver);
    }

    /// A UART the way kernels from 6.5 put it: the hardware device (such as
    /// pnp0/00:00), the serial core's controller and port devices, then the
    /// terminal, whose type is 0 when no chip answers at that slot.
    fs::path SerialCoreUart(const std::string& hardware, const std::string& driver,
                            const std::string& name, const std::string& type) {
        const std::string id = fs::path(hardware).filename().string();
        Device(hardware, "pnp", driver);
        Device(hardware + "/" + id + ":0", "serial-base", "ctrl");
        const fs::path port =
            Device(hardware + "/" + id + ":0/" + id + ":0.0", "serial-base", "port");
        const fs::path tty = Tty(name, port);
        Attribute(tty / "type", type);
        return tty;
    }

  private:
    static void Link(const fs::path& link, const fs::path& target) {
        fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
    }

    QTemporaryDir dir_;
    fs::path root_;
};

} // namespace

class TestPortList : public QObject {
    Q_OBJECT
  private slots:
    void listsTheMachinesPorts();
    void describesWhatThePortIs_data();
    void describesWhatThePortIs();
    void noPorts_data();
    void noPorts();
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

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
