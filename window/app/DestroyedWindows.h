#pragma once
// A window that another program destroyed (xdotool, a window manager gone
// wrong, XDestroyWindow) is gone for good, but Qt keeps the widget as if it
// were shown: without this the program would run on with no window, holding
// the port.

#include <QAbstractNativeEventFilter>

/// While one is installed on the application, a top-level widget whose
/// window on the X server is destroyed by anyone but Qt is closed as its
/// close button would close it. Sees nothing on other platforms, where
/// nothing is needed.
class DestroyedWindows : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};
