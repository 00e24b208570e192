/*
 * Chooses the port and speed to start on, and reduces an opened line to what a later start can
 * remember. The port is settled first, because a remembered speed counts only on the port it
 * belongs to.
 */
#include "serial/StartLine.h"

#include <algorithm>

LineChoice StartLine(const std::optional<std::string>& givenPort, std::optional<int> givenBaud,
                     const LineChoice& remembered, const std::vector<PortInfo>& ports,
                     const std::filesystem::path& devRoot) {
    LineChoice line;
    const bool rememberedHere =
        !remembered.Port.empty() && PortAt(ports, remembered.Port, devRoot) != nullptr;
    if (givenPort) {
        line.Port = *givenPort;
    } else if (rememberedHere) {
        line.Port = remembered.Port;
    } else if (std::count_if(ports.begin(), ports.end(),
                             [](const PortInfo& port) { return port.Usb; }) == 1) {
        // Exactly one match makes this dereference valid; with none or two, /dev/ttyS0 is taken.
        line.Port = std::find_if(ports.begin(), ports.end(), [](const PortInfo& port) {
                        return port.Usb;
                    })->Path;
    } else {
        line.Port = "/dev/ttyS0";
    }
    // Different names match when PortAt() gives the same entry for both; rememberedHere keeps two
    // nulls from passing as a match.
    const bool onRemembered = rememberedHere && (line.Port == remembered.Port ||
                                                 PortAt(ports, line.Port, devRoot) ==
                                                     PortAt(ports, remembered.Port, devRoot));
    if (givenBaud)
        line.Baud = *givenBaud;
    else if (onRemembered && remembered.Baud > 0)
        line.Baud = remembered.Baud;
    return line;
}

std::optional<LineChoice> LineToRemember(const LineChoice& opened,
                                         const std::vector<PortInfo>& ports,
                                         const std::filesystem::path& devRoot) {
    const PortInfo* port = PortAt(ports, opened.Port, devRoot);
    if (!port) return std::nullopt;
    // The listed path is kept, not the name the port was opened by.
    return LineChoice{port->Path, opened.Baud};
}
