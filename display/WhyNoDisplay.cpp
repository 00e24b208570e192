#include "display/WhyNoDisplay.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool CanConnectToX(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

/// The platforms Qt tries in turn, read as it reads them: separated by
/// semicolons, each name lower-cased and followed by any options after a
/// colon (xcb:nograb), empty parts skipped.
std::vector<std::string> PlatformNames(const std::string& platforms) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', at), platforms.size());
        const std::string entry = platforms.substr(at, end - at);
        const std::size_t name = entry.find_first_not_of(':');
        if (name != std::string::npos) {
            std::string lower = entry.substr(name, entry.find(':', name) - name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(lower);
        }
        at = end + 1;
    }
    return names;
}

} // namespace

std::string WhyNoDisplay(const QtArguments& qt) {
    const std::string platform = qt.Platform.empty() ? Environment("QT_QPA_PLATFORM") : qt.Platform;
    // Only X11 is checked here, since its failure is the abort; Qt falls
    // back along the list, so any other platform in it is taken at its word.
    const std::vector<std::string> names = PlatformNames(platform);
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n != "xcb"; }))
        return {};
    if (platform.empty() && !Environment("WAYLAND_DISPLAY").empty()) return {};

    const char* const source = qt.Display.empty() ? "DISPLAY" : "-display";
    const std::string display = qt.Display.empty() ? Environment("DISPLAY") : qt.Display;
    if (display.empty())
        return std::string("no display to show the window on (") +
               (platform.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                 : "DISPLAY is not set") +
               "): run it from a terminal of your desktop session, or over ssh -X";
    if (!CanConnectToX(display))
        return "cannot reach the X display '" + display + "' that " + source +
               " names: run it from a terminal of your desktop session, or over ssh -X "
               "(a DISPLAY left over from an ended ssh session fails this way)";
    return {};
}
