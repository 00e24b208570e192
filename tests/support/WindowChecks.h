#pragma once
// What the main window shows, read back from its widgets and from the screen,
// and a writer that feeds its line without blocking the event loop that
// empties it.

#include "tests/support/LineWriter.h"
#include "tests/support/TestFrames.h"
#include "tools/sim/Pty.h"
#include "window/Form1.h"
#include "window/PictureView.h"

#include <QImage>
#include <QLabel>
#include <QScreen>

#include <thread>

/// What a view shows inside its border, as grabbed from the widget.
inline QImage Shown(PictureView* view) {
    return view->grab().toImage().copy(view->contentsRect()).convertToFormat(QImage::Format_RGB32);
}

/// A window as the screen has it: not painted afresh as by grab(), so a
/// repaint that did not happen shows.
inline QImage WindowOnScreen(QWidget* window) {
    const QImage screen = window->screen()
                              ->grabWindow(window->winId(), 0, 0, window->width(), window->height())
                              .toImage();
    return screen.convertToFormat(QImage::Format_RGB32);
}

/// What a view shows inside its border as its window has it on screen.
inline QImage OnScreen(PictureView* view) {
    QWidget* window = view->window();
    const QRect inside = view->contentsRect().translated(view->mapTo(window, QPoint(0, 0)));
    return WindowOnScreen(window).copy(inside);
}

inline bool IsGray(QRgb rgb, int level) {
    return qRed(rgb) == level && qGreen(rgb) == level && qBlue(rgb) == level;
}

/// True when both views show the frame whose pixel bytes are given: line L
/// of the stream at the bottom-up row 71 - L, the large view mirrored. Read
/// with grab(), or with OnScreen.
inline bool ShowsFrame(Form1& form, const Bytes& pixels, QImage (*read)(PictureView*) = Shown) {
    const QImage small = read(form.findChild<PictureView*>("Picture1"));
    const QImage large = read(form.findChild<PictureView*>("Picture2"));
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            if (!IsGray(small.pixel(x, y), pixels[(71 - y) * FrameWidth + x])) return false;
    for (int y = 0; y < FrameHeight * 4; ++y)
        for (int x = 0; x < FrameWidth * 4; ++x)
            if (!IsGray(large.pixel(x, y), pixels[(71 - y / 4) * FrameWidth + 95 - x / 4]))
                return false;
    return true;
}
