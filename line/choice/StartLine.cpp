#include "line/choice/StartLine.h"

#include "core/network/NetworkAddress.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace {

/// Whether path is a link of the user's (a bridge's, a udev rule's) that
/// leads to something now: kept by its name whatever it leads to.
bool LinkThatLeads(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0;
}

} // namespace

LineChoice StartLine(const std::optional<std::string>& givenPort, std::optional<int> givenBaud,
                     const LineChoice& remembered, const std::vector<PortInfo>& ports,
                     const std::filesystem::path& devRoot) {
    LineChoice line;
    const bool rememberedHere =
        !remembered.Port.empty() &&
        (PortAt(ports, remembered.Port, devRoot) != nullptr || LinkThatLeads(remembered.Port) ||
         IsNetworkAddress(remembered.Port));
    if (givenPort) {
        line.Port = *givenPort;
    } else if (rememberedHere) {
        line.Port = remembered.Port;
    } else if (std::count_if(ports.begin(), ports.end(),
                             [](const PortInfo& port) { return port.Usb; }) == 1) {
        line.Port = std::find_if(ports.begin(), ports.end(), [](const PortInfo& port) {
                        return port.Usb;
                    })->Path;
    } else {
        line.Port = "/dev/ttyS0";
    }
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
    // A port served over the network is kept as typed: the name, not the
    // address it led to.
    if (IsNetworkAddress(opened.Port)) return opened;
    // A link named is the user's name for the line, which it keeps when
    // what is behind it is made anew; a bare pseudo-terminal's number goes
    // to the next terminal window.
    if (struct stat st{}; ::lstat(opened.Port.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(opened.Port, ec);
        if (!ec) return LineChoice{whole.lexically_normal().string(), opened.Baud};
    }
    const PortInfo* port = PortAt(ports, opened.Port, devRoot);
    if (!port) return std::nullopt;
    return LineChoice{port->Path, opened.Baud};
}
