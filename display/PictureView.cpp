#include "display/PictureView.h"

#include <QPainter>

#include <utility>

PictureView::PictureView(QImage bitmap, QWidget* parent)
    : QFrame(parent), bitmap_(bitmap.format() == QImage::Format_RGB32
                                  ? std::move(bitmap)
                                  : bitmap.convertToFormat(QImage::Format_RGB32)) {
    // The two-pixel Windows-style 3-D border of a classic picture box: dark
    // then black at the top and left, light gray then white at the bottom and right.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // The inside around a smaller bitmap shows the view's own background, as a picture box does.
    setAutoFillBackground(true);
}

ViewBitmap PictureView::Describe() {
    // The non-const bits() detaches the image if anyone shares it, so the
    // memory handed out belongs to the image this view paints.
    std::uint8_t* bits = bitmap_.bits();
    return {bitmap_.width(), bitmap_.height(), bitmap_.bytesPerLine(), bits};
}

void PictureView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inside = contentsRect();
    painter.setClipRect(inside);
    painter.drawImage(inside.topLeft(), bitmap_);
}
