#pragma once
// A small made-up machine: a sysfs tree and a /dev with its by-id links,
// laid out the way the kernel and udev lay them, for the port listing and
// for telling one USB adapter from another.

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace fs = std::filesystem;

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

    /// sys/dev/char/<major>:<minor> leading to the terminal's folder, by
    /// which the device behind a node is found; made anew when there is one.
    void CharDevice(dev_t node, const fs::path& ttyDir) {
        const fs::path link =
            Sys() / "dev/char" / (std::to_string(major(node)) + ":" + std::to_string(minor(node)));
        fs::create_directories(link.parent_path());
        fs::remove(link);
        Link(link, ttyDir);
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
