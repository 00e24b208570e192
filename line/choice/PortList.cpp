#include "line/choice/PortList.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return PrintableText(text);
}

namespace {

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

/// The name at the end of a link such as driver or subsystem; empty when
/// there is no such link.
std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

/// The device and its ancestors, nearest first, up to (not including) sysRoot.
std::vector<fs::path> DeviceAndAncestors(const fs::path& device, const fs::path& sysRoot) {
    std::vector<fs::path> chain;
    for (fs::path dir = device; dir != sysRoot && dir.has_relative_path(); dir = dir.parent_path())
        chain.push_back(dir);
    return chain;
}

} // namespace

std::string UsbDescription(const fs::path& usbDevice) {
    std::string what = "USB " + ReadAttribute(usbDevice / "idVendor") + ":" +
                       ReadAttribute(usbDevice / "idProduct");
    for (const char* name : {"manufacturer", "product"}) {
        const std::string text = ReadAttribute(usbDevice / name);
        if (!text.empty()) what += " " + text;
    }
    const std::string serial = ReadAttribute(usbDevice / "serial");
    if (!serial.empty()) what += ", serial number " + serial;
    return what;
}

fs::path UsbDeviceOf(const fs::path& device, const fs::path& sysRoot) {
    for (const fs::path& dir : DeviceAndAncestors(device, sysRoot))
        if (Exists(dir / "idVendor") && Exists(dir / "idProduct")) return dir;
    return {};
}

namespace {

/// What the port is: for one on USB the ids and strings of the USB device
/// it belongs to; else the driver of its hardware. Newer kernels put the
/// serial core's own port and controller devices (bus serial-base, drivers
/// "port" and "ctrl") between the terminal and the hardware; they say
/// nothing about it, so they are passed over.
std::string Describe(const fs::path& device, const fs::path& sysRoot) {
    if (const fs::path usb = UsbDeviceOf(device, sysRoot); !usb.empty()) return UsbDescription(usb);
    const std::vector<fs::path> chain = DeviceAndAncestors(device, sysRoot);
    for (const fs::path& dir : chain) {
        if (LinkName(dir / "subsystem") == "serial-base") continue;
        const std::string driver = LinkName(dir / "driver");
        return driver.empty() ? std::string() : "driver " + driver;
    }
    return {};
}

/// Each device node that a /dev/serial/by-id link leads to, with that link
/// (the first by name when several do).
std::map<fs::path, fs::path> ByIdLinks(const fs::path& devRoot) {
    std::map<fs::path, fs::path> links;
    std::error_code ec;
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(devRoot / "serial/by-id", ec))
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& link : names) {
        const fs::path node = fs::canonical(link, ec);
        if (!ec) links.emplace(node, link);
    }
    return links;
}

/// ttyS2 before ttyS10: the name's letters, then the number it ends with.
bool NameOrder(const PortInfo& a, const PortInfo& b) {
    auto split = [](const std::string& name) {
        const std::size_t digits = name.find_last_not_of("0123456789") + 1;
        const std::string number = name.substr(digits);
        return std::make_tuple(name.substr(0, digits), number.size(), number);
    };
    return split(a.KernelName) < split(b.KernelName);
}

} // namespace

std::vector<PortInfo> ListPorts(const fs::path& sysRoot, const fs::path& devRoot) {
    std::error_code ec;
    const fs::path realSysRoot = fs::canonical(sysRoot, ec);
    if (ec) return {};
    const std::map<fs::path, fs::path> byId = ByIdLinks(devRoot);

    std::vector<PortInfo> ports;
    for (const fs::directory_entry& entry : fs::directory_iterator(sysRoot / "class/tty", ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code linkEc;
        const fs::path device = fs::canonical(entry.path() / "device", linkEc);
        if (linkEc) continue; // virtual: consoles, ptmx, pseudo-terminals
        if (Exists(entry.path() / "type") && ReadAttribute(entry.path() / "type") == "0")
            continue; // a UART slot with nothing in it

        PortInfo port;
        port.Path = (devRoot / name).string();
        port.KernelName = name;
        port.What = Describe(device, realSysRoot);
        if (const fs::path usb = UsbDeviceOf(device, realSysRoot); !usb.empty()) {
            port.Usb = true;
            port.Maker = ReadAttribute(usb / "manufacturer");
            port.Product = ReadAttribute(usb / "product");
        }
        const fs::path node = fs::canonical(devRoot / name, linkEc);
        if (!linkEc)
            if (const auto link = byId.find(node); link != byId.end())
                port.Path = PrintableText(link->second.string());
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), NameOrder);
    return ports;
}

const PortInfo* PortAt(const std::vector<PortInfo>& ports, const std::string& path,
                       const fs::path& devRoot) {
    std::error_code ec;
    const fs::path node = fs::canonical(path, ec);
    if (ec) return nullptr;
    for (const PortInfo& port : ports) {
        std::error_code portEc;
        if (fs::canonical(devRoot / port.KernelName, portEc) == node && !portEc) return &port;
    }
    return nullptr;
}

std::string PortMenuName(const PortInfo& port) {
    // What its driver is called says nothing to most; --list gives it.
    if (!port.Usb) return "Serial port (" + port.KernelName + ")";
    std::string name = port.Maker;
    if (!port.Product.empty()) name += (name.empty() ? "" : " ") + port.Product;
    // Without strings of its own, the ids are all it tells: "USB 1a86:7523".
    if (name.empty()) name = port.What;
    return name + " (" + port.KernelName + ")";
}

std::string PortListText(const std::vector<PortInfo>& ports) {
    if (ports.empty())
        return "no serial ports found; a USB serial adapter shows up here once it is plugged in\n";
    std::size_t pathWidth = 0;
    std::size_t nameWidth = 0;
    for (const PortInfo& port : ports) {
        pathWidth = std::max(pathWidth, port.Path.size());
        nameWidth = std::max(nameWidth, port.KernelName.size());
    }
    std::string text;
    for (const PortInfo& port : ports) {
        std::string line = port.Path + std::string(pathWidth - port.Path.size() + 2, ' ') +
                           port.KernelName +
                           std::string(nameWidth - port.KernelName.size() + 2, ' ') + port.What;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}
