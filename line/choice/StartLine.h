#pragma once
// Which port and speed serialcam takes when it starts.

#include "line/choice/PortList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// The camera's own rate, taken unless another is asked for.
inline constexpr int CameraBaud = 115200;

/// A port and its speed.
struct LineChoice {
    std::string Port;
    int Baud = CameraBaud;
};

/// The line to open at start. A port given wins. Else the remembered port
/// when it is a network address, still leads to a port of this machine, or
/// is a link that leads to something (ports, as ListPorts finds
/// them under devRoot); else the only USB serial adapter when exactly one is
/// plugged in; else /dev/ttyS0. A speed given wins; else the remembered one
/// when the remembered port is taken; else the camera's rate.
LineChoice StartLine(const std::optional<std::string>& givenPort, std::optional<int> givenBaud,
                     const LineChoice& remembered, const std::vector<PortInfo>& ports,
                     const std::filesystem::path& devRoot);

/// What to remember of a line that opened: a network address as typed; a
/// link named, as a whole path, whatever it leads to (a bridge's or a udev
/// rule's name for the line); else its listed port's path (the by-id link
/// where one leads to the device, so that it is found in another USB
/// socket) with the speed. Nothing (nullopt) for a path that stands for no port of this machine,
/// such as a bare pseudo-terminal, whose number the next terminal window
/// may get.
std::optional<LineChoice> LineToRemember(const LineChoice& opened,
                                         const std::vector<PortInfo>& ports,
                                         const std::filesystem::path& devRoot);
