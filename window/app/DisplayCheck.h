#pragma once
// Whether a window can be shown at all, asked before QApplication exists:
// Qt aborts the program when no platform it tries can reach its display.

#include "window/app/QtArguments.h"

#include <string>

struct xcb_connection_t;

/// Looks once at the display the window would go to. A platform other
/// than X11 and Wayland that was asked for (-platform, QT_QPA_PLATFORM),
/// also as one to fall back on in a list, is taken at its word. Otherwise
/// the Wayland display is tried where one is asked for or WAYLAND_DISPLAY
/// names one, as Qt does, then the X display named by -display or DISPLAY:
/// a name left over from an ended session is the common way for one to be
/// set and still fail.
///
/// The X connection made for it is kept while the check lives: a server
/// that resets when its last client leaves (plain Xvfb, a kiosk started by
/// xinit) would reset under Qt's own connection if this one left first.
/// Keep the check until QApplication is made.
class DisplayCheck {
  public:
    explicit DisplayCheck(const QtArguments& qt);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    /// Empty when a window can be shown; else a sentence for the user
    /// (without the program name) that says why not and what to do.
    const std::string& WhyNot() const { return why_; }

  private:
    xcb_connection_t* x_ = nullptr;
    std::string why_;
};
