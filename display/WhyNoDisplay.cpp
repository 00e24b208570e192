#include "display/WhyNoDisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>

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

} // namespace

std::string WhyNoDisplay(const QtArguments& qt) {
    const std::string platform = qt.Platform.empty() ? Environment("QT_QPA_PLATFORM") : qt.Platform;
    // A named platform may carry options after a colon (xcb:...); only X11
    // is checked here, since its failure is the abort.
    if (!platform.empty() && platform.substr(0, platform.find(':')) != "xcb") return {};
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
