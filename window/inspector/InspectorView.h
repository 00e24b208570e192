#pragma once
// The inspector's picture: one frame in its colours, each frame pixel a
// square of a whole number of device pixels, never smoothed, with an
// optional grid, a keyboard pixel cursor and a dragged region.

#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"
#include "core/render/Palette.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QPainter;

#include <optional>

/// Which way round the picture shows: as the main window's enlarged view
/// (FrameBuf's column c at the c-th screen column) or as its small view
/// (mirrored left to right against that).
enum class Orientation { Enlarged, Small };

/// A frame pixel in FrameBuf's indices.
struct FramePixel {
    int Row = 0;
    int Col = 0;
    friend bool operator==(const FramePixel&, const FramePixel&) = default;
};

/// The region from one frame pixel to another, both in it, either way round.
PixelRegion RegionBetween(FramePixel a, FramePixel b);

/// The scroll bar's value that keeps a point of the picture under the same
/// place of the viewport when each frame pixel's side changes: anchor is
/// that place (from the viewport's edge), pictureAt the point's distance
/// from the picture's edge at the old side. Both in the same units.
int KeptScroll(double anchor, double pictureAt, double oldSide, double newSide);

class InspectorView : public QWidget {
    Q_OBJECT
  public:
    /// The largest factor offered; beyond it a pixel is larger than any screen.
    static constexpr int MaxZoom = 64;
    /// The grid shows from this factor on, when it is switched on.
    static constexpr int GridFromZoom = 8;
    /// Each pixel's value is written on it from this factor on: three
    /// digits fit in a square of that many device pixels.
    static constexpr int ValuesFromZoom = 24;

    explicit InspectorView(QWidget* parent = nullptr);

    /// Shows the frame's pixels in the colours of the table.
    void Show(const FramePicture& pixels, const ColourTable& colours);
    /// Device pixels a side of each frame pixel takes; 1..MaxZoom.
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    /// The largest factor at which the picture fits into a room of that
    /// many device-independent pixels on this screen; at least 1.
    int FitZoom(QSize room) const;
    void SetGrid(bool on);
    bool Grid() const { return grid_; }
    /// Lines along the cursor's row and column, over the whole picture.
    void SetCrosshair(bool on);
    bool Crosshair() const { return crosshair_; }
    void SetOrientation(Orientation orientation);
    Orientation CurrentOrientation() const { return orientation_; }

    /// The frame pixel under a point of the widget, if the picture is there.
    std::optional<FramePixel> PixelAt(QPointF point) const;
    /// The screen column a frame column shows in, under the orientation.
    int ScreenColumn(int col) const;
    /// Where in the widget a frame pixel's square is, device-independent.
    QRectF SquareOf(FramePixel pixel) const;

    /// The keyboard's pixel cursor; none until an arrow key or SetCursorPixel.
    std::optional<FramePixel> CursorPixel() const { return cursor_; }
    void SetCursorPixel(FramePixel pixel);
    /// The region dragged, in FrameBuf's indices; none when cleared.
    std::optional<PixelRegion> Region() const { return region_; }
    void ClearRegion();

    /// The picture as shown at zoom 1, in the orientation shown (96 x 72, RGB32).
    const QImage& Picture() const { return picture_; }

    QSize sizeHint() const override;

  signals:
    /// The mouse is over that pixel (none: it left the picture).
    void Hovered(std::optional<FramePixel> pixel);
    /// The keyboard's cursor moved to that pixel.
    void CursorMoved(FramePixel pixel);
    /// A region was dragged or cleared.
    void RegionChanged(std::optional<PixelRegion> region);
    /// The wheel asked for a larger (positive) or smaller factor, about
    /// that point of the widget.
    void ZoomAsked(int steps, QPointF at);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    /// Device-independent size of the picture at the zoom on this screen.
    QSizeF PictureSize() const;
    void Resize();
    void PaintValues(QPainter& painter, const QRect& exposed);
    /// The picture enlarged to device pixels, made again when stale.
    const QImage& Enlarged();

    QImage picture_;
    /// Painted as it is, a plain copy: Qt scaling a small image itself
    /// spreads the work over its thread pool in slivers, which costs more in
    /// wake-ups than the scaling does.
    QImage enlarged_;
    bool enlargedStale_ = true;
    int zoom_ = 4;
    bool grid_ = true;
    bool crosshair_ = false;
    Orientation orientation_ = Orientation::Enlarged;
    FramePicture pixels_{};
    ColourTable colours_{};
    std::optional<FramePixel> cursor_;
    std::optional<FramePixel> dragFrom_;
    std::optional<PixelRegion> region_;
};
