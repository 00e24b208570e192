#include "display/PaintInPlace.h"

#include "display/Module1.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

#include <utility>

namespace {

/// Where rect, in widget's coordinates, lies in its window.
QRect InWindow(const QWidget& widget, const QRect& rect) {
    return {widget.mapTo(widget.window(), rect.topLeft()), rect.size()};
}

/// Whether image holds the pixel words the renderer writes: 0xffRRGGBB
/// means the same colour in all three formats.
bool TakesPixelWords(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image.devicePixelRatio() == 1;
    default:
        return false;
    }
}

/// The part of image at rect, for the renderer to write into.
ViewBitmap Part(QImage& image, const QRect& rect) {
    // Read-only access, so that a copy of the image held elsewhere cannot
    // make it detach: the pixels must land in the memory the screen is fed from.
    auto* bits = const_cast<std::uint8_t*>(std::as_const(image).bits());
    return {rect.width(), rect.height(), image.bytesPerLine(),
            bits + rect.y() * image.bytesPerLine() + rect.x() * ViewBytesPerPixel};
}

} // namespace

bool PaintInPlace(const FrameBufType& frame, PictureView& picture1, PictureView& picture2,
                  PeriodLabel& label, const QString& period) {
    QWidget* const window = picture1.window();
    QWindow* const screenWindow = window->windowHandle();
    QBackingStore* const store = window->backingStore();
    if (!screenWindow || !screenWindow->isExposed() || !store || window->devicePixelRatio() != 1)
        return false;
    // A widget that is a window of its own is painted into a backing store
    // of its own, and covers its window's at its place.
    const QWidget* const parts[] = {&picture1, &picture2, &label};
    for (const QWidget* widget : parts)
        if (widget->window() != window || widget->windowHandle() || !widget->isVisible())
            return false;

    const QRect small = InWindow(picture1, picture1.PictureRect());
    const QRect large = InWindow(picture2, picture2.PictureRect());
    if (small.size() != QSize(FrameWidth, FrameHeight) ||
        large.size() != QSize(FrameWidth * ZoomFactor, FrameHeight * ZoomFactor))
        return false;
    const QRect labelRect = InWindow(label, label.rect());
    QRegion region = QRegion(small) + large;
    if (!period.isEmpty()) region += labelRect;
    if (!QRect(QPoint(0, 0), store->size()).contains(region.boundingRect())) return false;

    // Waits, where the screen reads this memory itself, until it has read
    // what it was last given.
    store->beginPaint(region);
    auto* const image = store->paintDevice()->devType() == QInternal::Image
                            ? static_cast<QImage*>(store->paintDevice())
                            : nullptr;
    if (!image || !TakesPixelWords(*image) || image->size() != store->size()) {
        store->endPaint();
        return false;
    }
    RenderFrame(frame, Part(*image, small), Part(*image, large));
    if (!period.isEmpty()) {
        QPainter painter(image);
        painter.translate(labelRect.topLeft());
        painter.setClipRect(label.rect());
        label.PaintText(period, painter);
    }
    store->endPaint();
    store->flush(region, screenWindow);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The X server reads the backing store from shared memory, and the
        // next paint of it waits until the server has read what was flushed.
        // Waited for now, while the server is at it, rather than at the next
        // frame, that costs the server no wake-up of its own.
        store->beginPaint(region);
        store->endPaint();
    }
    return true;
}
