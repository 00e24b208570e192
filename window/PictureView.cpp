#include "window/PictureView.h"

#include <QPaintEvent>
#include <QPainter>

#include <utility>

PictureView::PictureView(QImage bitmap, QWidget* parent) : QFrame(parent) {
    // The two-pixel Windows-style 3-D border of a classic picture box: dark
    // then black at the top and left, light gray then white at the bottom and right.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // The paint event covers every pixel itself (the picture, and the view's
    // own background in the margins around a smaller bitmap, as a picture
    // box shows), so nothing need be filled under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetBitmap(std::move(bitmap));
}

void PictureView::SetBitmap(QImage bitmap) {
    bitmap_ = bitmap.format() == QImage::Format_RGB32
                  ? std::move(bitmap)
                  : bitmap.convertToFormat(QImage::Format_RGB32);
    update();
}

ViewBitmap PictureView::Describe() {
    // The non-const bits() detaches the image if anyone shares it, so the
    // memory handed out belongs to the image this view paints.
    std::uint8_t* bits = bitmap_.bits();
    return {bitmap_.width(), bitmap_.height(), bitmap_.bytesPerLine(), bits};
}

QRect PictureView::PictureRect() const {
    const QRect inside = contentsRect();
    return inside & QRect(inside.topLeft(), bitmap_.size());
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect picture = PictureRect();
    // The border and the margins only where they are asked for: a new
    // frame repaints the picture alone, an expose may reach them too.
    const QRegion around = event->region() - picture;
    if (!around.isEmpty()) {
        painter.setClipRegion(around);
        painter.fillRect(rect(), palette().brush(backgroundRole()));
        drawFrame(&painter);
        painter.setClipping(false);
    }
    if (!picture.isEmpty())
        painter.drawImage(picture.topLeft(), bitmap_, QRect(QPoint(0, 0), picture.size()));
}
