#pragma once
// A picture box: a sunken frame that shows the bitmap it owns, unscaled, at
// the top-left of its inside, and whose pixel memory the renderer writes.

#include "core/render/ViewBitmap.h"

#include <QFrame>
#include <QImage>

class PictureView : public QFrame {
    Q_OBJECT
  public:
    /// Takes the bitmap as the view's own (see SetBitmap). The view keeps its
    /// size as set by its owner: a view smaller than its bitmap shows the
    /// bitmap's top-left part.
    explicit PictureView(QImage bitmap, QWidget* parent = nullptr);

    /// Shows bitmap from the next repaint on, in Format_RGB32 (converted when
    /// it comes in another format), the format Qt paints windows in, so that
    /// a repaint copies it rather than converting every pixel.
    void SetBitmap(QImage bitmap);

    const QImage& Bitmap() const { return bitmap_; }

    /// The pixel memory of the shown bitmap, in place, for writing; the view
    /// shows what was written at its next repaint. Valid until the view is
    /// destroyed or described again; describe it afresh for every frame, since
    /// a copy taken of Bitmap() in the meantime makes the next description
    /// move the view onto memory of its own.
    ViewBitmap Describe();

    /// Where the bitmap shows, in the view's coordinates: the top-left of the
    /// inside, as much of the bitmap as fits there. A new frame changes
    /// nothing else: the border and the margins around a smaller bitmap stay.
    QRect PictureRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage bitmap_;
};
