#include "window/app/DestroyedWindows.h"

#include <QApplication>
#include <QWidget>

#include <xcb/xproto.h>

bool DestroyedWindows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const xcb_window_t gone = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
    // A window Qt destroys itself is no longer its widget's by the time the
    // server says so, and the server never hands out its number again.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->internalWinId() == gone && widget->isVisible()) {
            // Not from inside Qt's own handling of the event.
            QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
        }
    return false;
}
