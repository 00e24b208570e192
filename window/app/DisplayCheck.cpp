#include "window/app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Advice = "run it from a terminal of your desktop session, or over ssh -X";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// Whether a Wayland compositor answers at the socket WAYLAND_DISPLAY
/// names, found where libwayland looks for it.
bool CanConnectToWayland(const std::string& display) {
    const std::string folder = Environment("XDG_RUNTIME_DIR");
    if (display[0] != '/' && folder.empty()) return false;
    const std::string path = display[0] == '/' ? display : folder + "/" + display;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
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

bool IsWayland(const std::string& name) {
    return name.rfind("wayland", 0) == 0;
}

} // namespace

DisplayCheck::DisplayCheck(const QtArguments& qt) {
    const std::string platform = qt.Platform.empty() ? Environment("QT_QPA_PLATFORM") : qt.Platform;
    // Only X11 and Wayland are checked, since their failure is the abort;
    // Qt falls back along the list, so any other platform in it is taken
    // at its word. Without a list Qt tries Wayland where WAYLAND_DISPLAY
    // is set, then X11.
    const std::vector<std::string> names = PlatformNames(platform);
    const auto any = [&](auto&& test) { return std::any_of(names.begin(), names.end(), test); };
    if (any([](const std::string& n) { return n != "xcb" && !IsWayland(n); })) return;
    const std::string waylandDisplay = Environment("WAYLAND_DISPLAY");
    const bool tryWayland = names.empty() ? !waylandDisplay.empty() : any(IsWayland);
    const bool tryX = names.empty() || any([](const std::string& n) { return n == "xcb"; });

    // A compositor handed down as a descriptor is there.
    const std::string named = waylandDisplay.empty() ? "wayland-0" : waylandDisplay;
    if (tryWayland && (!Environment("WAYLAND_SOCKET").empty() || CanConnectToWayland(named)))
        return;
    const std::string wayland =
        "the Wayland display '" + named + "'" +
        (waylandDisplay.empty() ? " (WAYLAND_DISPLAY is not set)" : " that WAYLAND_DISPLAY names");
    if (!tryX) {
        why_ = "cannot reach " + wayland + ": " + Advice;
        return;
    }

    const char* const source = qt.Display.empty() ? "DISPLAY" : "-display";
    const std::string display = qt.Display.empty() ? Environment("DISPLAY") : qt.Display;
    if (display.empty()) {
        why_ = std::string("no display to show the window on (") +
               (tryWayland      ? "DISPLAY is not set, and " + wayland + " does not answer"
                : names.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                : "DISPLAY is not set") +
               "): " + Advice;
        return;
    }
    x_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x_) != 0)
        why_ = "cannot reach the X display '" + display + "' that " + source + " names" +
               (tryWayland ? ", nor " + wayland : std::string()) + ": " + Advice +
               " (a DISPLAY left over from an ended ssh session fails this way)";
}

DisplayCheck::~DisplayCheck() {
    if (x_) xcb_disconnect(x_);
}
