#pragma once
// The serial ports of this machine as the kernel describes them, found
// without opening any: the first serial port is often the system's console,
// and opening a port can disturb whatever is on it.

#include "core/text/PrintableText.h"

#include <filesystem>
#include <string>
#include <vector>

struct PortInfo {
    std::string Path;       ///< what to give serialcam: the by-id link when one leads here
    std::string KernelName; ///< such as ttyUSB0
    std::string What;       ///< the USB device's ids and strings, or the driver
    bool Usb = false;       ///< on a USB adapter
    std::string Maker;      ///< a USB adapter's manufacturer string, as it reports it
    std::string Product;    ///< and its product string
};

/// Reads sysRoot/class/tty (normally /sys) and devRoot/serial/by-id
/// (normally /dev) and returns the terminals that stand for a port, in
/// name order (ttyS2 before ttyS10). Left out: terminals without a device
/// (virtual consoles, ptmx, pseudo-terminals) and serial-core ports whose
/// type reads 0, the UART slots with no chip behind them. Only reads
/// directories, links and attribute files; a missing or unreadable folder
/// counts as no ports.
std::vector<PortInfo> ListPorts(const std::filesystem::path& sysRoot,
                                const std::filesystem::path& devRoot);

/// The first line of the sysfs attribute file, without trailing blanks,
/// made printable; empty when there is none.
std::string ReadAttribute(const std::filesystem::path& file);

/// The USB device (the one with idVendor and idProduct) that the sysfs
/// device at device is or belongs to, device being a canonical path under
/// sysRoot; empty when it is not on USB.
std::filesystem::path UsbDeviceOf(const std::filesystem::path& device,
                                  const std::filesystem::path& sysRoot);

/// "USB vvvv:pppp" with the manufacturer, product and serial number strings
/// of the USB device folder usbDevice, where it has them.
std::string UsbDescription(const std::filesystem::path& usbDevice);

/// The listed port that path stands for, links followed (such as
/// /dev/ttyUSB0 for its by-id link, or the other way round); null when path
/// leads to none of them, as for a pseudo-terminal.
const PortInfo* PortAt(const std::vector<PortInfo>& ports, const std::string& path,
                       const std::filesystem::path& devRoot);

/// The port as a person knows it, for a menu: a USB adapter's maker and
/// product as it reports them, or its ids when it reports neither, then the
/// kernel's name ("FTDI FT232R USB UART (ttyUSB0)"); other ports as a
/// serial port with the kernel's name ("Serial port (ttyS0)").
std::string PortMenuName(const PortInfo& port);

/// The listing as serialcam --list prints it: one port a line, the path
/// first, in aligned columns; a sentence of its own when there are none.
std::string PortListText(const std::vector<PortInfo>& ports);
