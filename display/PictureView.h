#pragma once
// A picture box: a sunken frame that shows the bitmap it owns, unscaled, at
// the top-left of its inside, and whose pixel memory the renderer writes.

#include "common/ViewBitmap.h"

#include <QFrame>
#include <QImage>

#include <functional>

class PictureView : public QFrame {
    Q_OBJECT
  public:
    /// Takes the bitmap as the view's own, in Format_RGB32 (converted when
    /// it comes in another format), the backing store's own format, so that
    /// a repaint copies it rather than converting every pixel. The view
    /// keeps its size as set by its owner: a view smaller than its bitmap
    /// shows the bitmap's top-left part.
    explicit PictureView(QImage bitmap, QWidget* parent = nullptr);

    /// The bitmap shown, brought up to date first (see SetCatchUp).
    const QImage& Bitmap();

    /// Has catchUp called whenever the bitmap is about to be painted or
    /// handed out, so that an owner who puts frames on screen without it
    /// can let the bitmap fall behind and draw it only when it is looked at.
    void SetCatchUp(std::function<void()> catchUp) { catchUp_ = std::move(catchUp); }

    /// The pixel memory of the shown bitmap, in place, for writing; the view
    /// shows what was written at its next repaint. Valid until the view is
    /// destroyed or described again; describe it afresh for every frame, since
    /// a copy taken of Bitmap() in the meantime makes the next description
    /// move the view onto memory of its own.
    ViewBitmap Describe();

    /// Where the bitmap shows, in the view's coordinates: the top-left of the
    /// inside, as much of the bitmap as fits there.
    QRect PictureRect() const;

    /// Repaints the picture alone, at once: the border and the margins
    /// around a smaller bitmap do not change when its pixels do.
    void RepaintPicture() { repaint(PictureRect()); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage bitmap_;
    std::function<void()> catchUp_;
};
