/*
 * Shows a frame with each pixel as a square of whole device pixels, and lets the user pick a pixel
 * or drag a region on it. Show turns values into colours at one pixel each, Enlarged scales that
 * up when it is stale, and paintEvent copies the result and draws region, crosshair, values and
 * focus ring over it. Cursor and region are kept in frame coordinates whatever the orientation,
 * with ScreenColumn converting columns both ways. Signals report hovering, cursor moves, region
 * changes and wheel turns; the wheel does not change the zoom by itself.
 */
#include "window/inspector/InspectorView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

// The corners may come in any order, and both belong to the region, hence the + 1: (5, 20) and (2,
// 10) give row 2, column 10, 4 rows and 11 columns.
PixelRegion RegionBetween(FramePixel a, FramePixel b) {
    const int rowFrom = std::min(a.Row, b.Row);
    const int colFrom = std::min(a.Col, b.Col);
    return PixelRegion{rowFrom, colFrom, std::max(a.Row, b.Row) - rowFrom + 1,
                       std::max(a.Col, b.Col) - colFrom + 1};
}

// The scroll offset that keeps a point of the picture under the anchor when the zoom changes. With
// pictureAt 300, anchor 100 and sides 4 to 5, the point moves to 375 and the offset becomes 275.
// oldSide must not be zero, and the result is not limited to the scrollable range.
int KeptScroll(double anchor, double pictureAt, double oldSide, double newSide) {
    return static_cast<int>(std::lround(pictureAt * newSide / oldSide - anchor));
}

namespace {

/// Black on light colours, white on dark ones.
QColor Against(QRgb colour) {
    return qGray(colour) > 127 ? Qt::black : Qt::white;
}

} // namespace

InspectorView::InspectorView(QWidget* parent)
    : QWidget(parent), picture_(FrameWidth, FrameHeight, QImage::Format_RGB32) {
    picture_.fill(Qt::black);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel of the widget is painted: the picture covers it whole.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Resize();
}

void InspectorView::Show(const FramePicture& pixels, const ColourTable& colours) {
    // SetOrientation calls this with these very members, so nothing here may clear them before the
    // arguments are read.
    pixels_ = pixels;
    colours_ = colours;
    for (int row = 0; row < FrameHeight; ++row) {
        // The mirroring is done here, once: picture_ is in screen order, and later steps copy it
        // without regard to orientation.
        auto* line = reinterpret_cast<std::uint32_t*>(picture_.scanLine(row));
        const std::uint8_t* values = pixels.data() + row * FrameWidth;
        if (orientation_ == Orientation::Enlarged)
            for (int x = 0; x < FrameWidth; ++x)
                line[x] = colours[values[x]];
        else
            for (int x = 0; x < FrameWidth; ++x)
                line[x] = colours[values[FrameWidth - 1 - x]];
    }
    enlargedStale_ = true;
    update();
}

void InspectorView::SetZoom(int zoom) {
    zoom = std::clamp(zoom, 1, MaxZoom);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    enlargedStale_ = true;
    Resize();
    update();
}

int InspectorView::FitZoom(QSize room) const {
    // The room is in logical units while a zoom counts device pixels. At ratio 2, 500 x 300 is
    // 1000 x 600, which holds 10 times the width but 8 times the height, so 8 is taken if MaxZoom
    // allows it. The result is at least 1, even where the picture does not fit.
    const double ratio = devicePixelRatioF();
    const int across = static_cast<int>(std::floor(room.width() * ratio / FrameWidth));
    const int down = static_cast<int>(std::floor(room.height() * ratio / FrameHeight));
    return std::clamp(std::min(across, down), 1, MaxZoom);
}

void InspectorView::SetGrid(bool on) {
    grid_ = on;
    // The grid is part of the enlarged picture, which has to be made again. The crosshair is drawn
    // over it at each paint and needs only an update.
    enlargedStale_ = true;
    update();
}

void InspectorView::SetCrosshair(bool on) {
    crosshair_ = on;
    update();
}

void InspectorView::SetOrientation(Orientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    // Makes picture_ again the other way round. Cursor and region are in frame coordinates and
    // stay as they are.
    Show(pixels_, colours_);
}

QSizeF InspectorView::PictureSize() const {
    const double ratio = devicePixelRatioF();
    return QSizeF(FrameWidth * zoom_ / ratio, FrameHeight * zoom_ / ratio);
}

QSize InspectorView::sizeHint() const {
    // Rounded up so that no part of the picture is cut off: at ratio 1.25 and zoom 1 it is 76.8 x
    // 57.6, and the widget 77 x 58. The paint fills the strip left over.
    const QSizeF size = PictureSize();
    return QSize(static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height())));
}

void InspectorView::Resize() {
    setFixedSize(sizeHint());
}

// Its own inverse, as 95 - (95 - col) is col, so it also turns a screen column into a frame
// column.
int InspectorView::ScreenColumn(int col) const {
    return orientation_ == Orientation::Enlarged ? col : FrameWidth - 1 - col;
}

std::optional<FramePixel> InspectorView::PixelAt(QPointF point) const {
    const double ratio = devicePixelRatioF();
    // Floor, not a bare cast: a point just left of or above the picture has to give -1 and be
    // refused, where a cast would give 0.
    const int x = static_cast<int>(std::floor(point.x() * ratio / zoom_));
    const int y = static_cast<int>(std::floor(point.y() * ratio / zoom_));
    if (x < 0 || y < 0 || x >= FrameWidth || y >= FrameHeight) return std::nullopt;
    return FramePixel{y, ScreenColumn(x)};
}

QRectF InspectorView::SquareOf(FramePixel pixel) const {
    const double side = zoom_ / devicePixelRatioF();
    return QRectF(ScreenColumn(pixel.Col) * side, pixel.Row * side, side, side);
}

void InspectorView::SetCursorPixel(FramePixel pixel) {
    // Callers may pass a place outside the frame, as the arrow keys do at an edge; it stops at the
    // last pixel.
    pixel.Row = std::clamp(pixel.Row, 0, FrameHeight - 1);
    pixel.Col = std::clamp(pixel.Col, 0, FrameWidth - 1);
    cursor_ = pixel;
    update();
    emit CursorMoved(pixel);
}

void InspectorView::ClearRegion() {
    // With no region there is no change to report, so no signal is sent.
    if (!region_) return;
    region_.reset();
    update();
    emit RegionChanged(region_);
}

const QImage& InspectorView::Enlarged() {
    const double ratio = devicePixelRatioF();
    // The ratio is compared as well, since it can change, as on a move to another screen, without
    // anything marking the picture stale.
    if (!enlargedStale_ && enlarged_.devicePixelRatio() == ratio) return enlarged_;
    const int width = FrameWidth * zoom_;
    if (enlarged_.size() != QSize(width, FrameHeight * zoom_))
        enlarged_ = QImage(width, FrameHeight * zoom_, QImage::Format_RGB32);
    enlarged_.setDevicePixelRatio(ratio);
    // Each frame pixel a zoom x zoom square: one row made, then copied down.
    for (int row = 0; row < FrameHeight; ++row) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(picture_.constScanLine(row));
        auto* first = reinterpret_cast<std::uint32_t*>(enlarged_.scanLine(row * zoom_));
        for (int x = 0; x < FrameWidth; ++x)
            std::fill_n(first + x * zoom_, zoom_, from[x]);
        for (int copy = 1; copy < zoom_; ++copy)
            std::memcpy(enlarged_.scanLine(row * zoom_ + copy), first,
                        static_cast<std::size_t>(width) * 4);
    }
    if (grid_ && zoom_ >= GridFromZoom) {
        // Halfway to mid-gray along the first device row and column of each
        // pixel: seen on any colour, and the pixel's own colour still shows.
        auto blend = [](std::uint32_t& p) {
            // Halves each colour channel and adds 0x40. The mask drops the low bits, which the
            // shift would otherwise push into the next channel. 0xff becomes 0xbf and 0x00 becomes
            // 0x40, so no sum carries over either.
            p = 0xff000000u | (((p & 0xfefefeu) >> 1) + 0x404040u);
        };
        for (int y = 0; y < enlarged_.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(enlarged_.scanLine(y));
            // At zoom 8, rows 8, 16 and so on are blended whole, and other rows only at columns 8,
            // 16 and so on. No pixel is blended twice where lines cross, and the picture's top and
            // left edges get no line.
            if (y % zoom_ == 0 && y > 0)
                std::for_each(line, line + width, blend);
            else
                for (int x = zoom_; x < width; x += zoom_)
                    blend(line[x]);
        }
    }
    enlargedStale_ = false;
    return enlarged_;
}

void InspectorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    // Whole device pixels for each frame pixel, never smoothed: the
    // enlarged picture at the screen's own ratio is copied, not scaled.
    const QImage& enlarged = Enlarged();
    // In logical units, as the widget is painted; the source rectangle below is multiplied by the
    // ratio because the image is counted in device pixels.
    const QRect exposed = event->rect() & QRect(QPoint(0, 0), PictureSize().toSize());
    if (!exposed.isEmpty())
        painter.drawImage(QRectF(exposed), enlarged,
                          QRectF(exposed.topLeft() * ratio, exposed.size() * ratio));
    // What the factor leaves of the widget's last device pixel.
    const QRectF picture(QPointF(0, 0), PictureSize());
    if (width() > picture.width())
        painter.fillRect(QRectF(picture.right(), 0, width() - picture.width(), height()),
                         Qt::black);
    if (height() > picture.height())
        painter.fillRect(QRectF(0, picture.bottom(), width(), height() - picture.height()),
                         Qt::black);

    // Outlines of one device pixel, in device coordinates.
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    // The pen is centred on its path, so half a pixel inward puts it on the outermost pixels of
    // the area. At zoom 8, one column at x = 2 is drawn from 16.5 to 23.5, on device pixels 16 and
    // 23.
    auto outline = [&](int x, int y, int columns, int rows, const QColor& colour) {
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(
            QRectF(x * zoom_ + 0.5, y * zoom_ + 0.5, columns * zoom_ - 1.0, rows * zoom_ - 1.0));
    };
    if (region_) {
        // Mirrored, the region's last column is the leftmost on screen: columns 10 to 20 show at
        // 85 down to 75, so the outline starts at 75.
        const int left =
            std::min(ScreenColumn(region_->Col), ScreenColumn(region_->Col + region_->Cols - 1));
        outline(left, region_->Row, region_->Cols, region_->Rows, QColor(0, 200, 255));
    }
    if (cursor_ && crosshair_) {
        // Black under white dashes, through the middle of the cursor's row
        // and column: seen on any colour, the cursor's own square left clear.
        const double x = ScreenColumn(cursor_->Col) * zoom_ + zoom_ / 2.0;
        const double y = cursor_->Row * zoom_ + zoom_ / 2.0;
        const double right = FrameWidth * zoom_, bottom = FrameHeight * zoom_;
        // The lines stop two device pixels outside the square, at zoom 8 six from its middle,
        // which leaves room for the ring drawn around it below.
        const double before = zoom_ / 2.0 + 2, after = zoom_ / 2.0 + 2;
        const QLineF lines[] = {{0, y, x - before, y},
                                {x + after, y, right, y},
                                {x, 0, x, y - before},
                                {x, y + after, x, bottom}};
        for (const QPen& pen : {QPen(Qt::black, 1), QPen(Qt::white, 1, Qt::DashLine)}) {
            painter.setPen(pen);
            for (const QLineF& line : lines)
                if (line.length() > 0) painter.drawLine(line.translated(0.5, 0.5));
        }
    }
    // Drawn before the ring, so that a number does not cover it.
    if (zoom_ >= ValuesFromZoom) PaintValues(painter, exposed);
    if (cursor_ && hasFocus()) {
        // A ring against the pixel's own colour inside its square, and one
        // of the other colour around it against its neighbours: seen on any value.
        const QColor inner = Against(colours_[pixels_[cursor_->Row * FrameWidth + cursor_->Col]]);
        const QColor outer = inner == Qt::black ? Qt::white : Qt::black;
        const int x = ScreenColumn(cursor_->Col) * zoom_, y = cursor_->Row * zoom_;
        // Inset by half its thickness, the ring stays inside the square: at zoom 16 the pen is 2
        // wide and the rectangle runs from 1 to 15, so the ink covers 0 to 16.
        const int thick = std::max(1, zoom_ / 8);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(inner, thick, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // From zoom 3 a ring inside leaves some of the pixel's colour in view. Below that it goes
        // around the square, and the outer ring moves one pixel further out to clear it.
        if (zoom_ >= 3)
            painter.drawRect(
                QRectF(x + thick / 2.0, y + thick / 2.0, zoom_ - thick, zoom_ - thick));
        else
            painter.drawRect(QRectF(x - 0.5, y - 0.5, zoom_ + 1.0, zoom_ + 1.0));
        const double out = zoom_ >= 3 ? 0.5 : 1.5;
        painter.setPen(QPen(outer, 1));
        painter.drawRect(QRectF(x - out, y - out, zoom_ + 2 * out, zoom_ + 2 * out));
    }
    painter.restore();
}

void InspectorView::PaintValues(QPainter& painter, const QRect& exposed) {
    // Only the squares the paint exposes, in device pixels.
    const double ratio = devicePixelRatioF();
    const int left = std::max(0, static_cast<int>(exposed.left() * ratio) / zoom_);
    const int top = std::max(0, static_cast<int>(exposed.top() * ratio) / zoom_);
    // right() and bottom() of a QRect are the last pixels inside it, hence the + 1. An edge that
    // falls between two squares takes in the next one too, which costs only some extra drawing.
    const int right =
        std::min(FrameWidth - 1, static_cast<int>((exposed.right() + 1) * ratio) / zoom_);
    const int bottom =
        std::min(FrameHeight - 1, static_cast<int>((exposed.bottom() + 1) * ratio) / zoom_);
    QFont font = painter.font();
    font.setPixelSize(zoom_ / 3);
    painter.setFont(font);
    for (int row = top; row <= bottom; ++row)
        for (int x = left; x <= right; ++x) {
            const int value = pixels_[row * FrameWidth + ScreenColumn(x)];
            painter.setPen(Against(colours_[value]));
            painter.drawText(QRect(x * zoom_, row * zoom_, zoom_, zoom_), Qt::AlignCenter,
                             QString::number(value));
        }
}

void InspectorView::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<FramePixel> pixel = PixelAt(event->position());
    emit Hovered(pixel);
    // The region follows the pointer during the drag. Moves outside the picture leave it as it
    // last was.
    if (dragFrom_ && pixel && (event->buttons() & Qt::LeftButton)) {
        region_ = RegionBetween(*dragFrom_, *pixel);
        update();
        emit RegionChanged(region_);
    }
}

void InspectorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Empty when the press is outside the picture; the moves and the release that follow then
    // change nothing.
    dragFrom_ = PixelAt(event->position());
}

void InspectorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const std::optional<FramePixel> to = PixelAt(event->position());
    // A click without a drag leaves the region as it was, and puts the cursor there.
    if (dragFrom_ && to && !(*dragFrom_ == *to)) {
        region_ = RegionBetween(*dragFrom_, *to);
        update();
        emit RegionChanged(region_);
    } else if (dragFrom_ && to) {
        SetCursorPixel(*to);
    }
    // Reset wherever the button was released, so that a later move does not carry on an old drag.
    dragFrom_.reset();
}

void InspectorView::leaveEvent(QEvent*) {
    emit Hovered(std::nullopt);
}

void InspectorView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120, so 240 asks for 2 steps. Less than a notch gives 0, and the
    // event is left for the parent to handle.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return event->ignore();
    emit ZoomAsked(steps, event->position());
    event->accept();
}

bool InspectorView::event(QEvent* event) {
    // The arrows move the pixel cursor while the picture has the focus,
    // before the window's shortcuts for the history take them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
             key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    // The ring is drawn only with the focus, so gaining or losing it needs a repaint.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QWidget::event(event);
}

void InspectorView::keyPressEvent(QKeyEvent* event) {
    // Without a cursor, the first arrow only puts one in the middle, at row 36, column 48; the
    // cases below step only from an existing one. SetCursorPixel keeps the step within the frame.
    FramePixel at = cursor_.value_or(FramePixel{FrameHeight / 2, FrameWidth / 2});
    // Left and right as the screen shows them, whichever way round that is.
    const int leftward = orientation_ == Orientation::Enlarged ? -1 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        if (cursor_) at.Col += leftward;
        break;
    case Qt::Key_Right:
        if (cursor_) at.Col -= leftward;
        break;
    case Qt::Key_Up:
        if (cursor_) at.Row -= 1;
        break;
    case Qt::Key_Down:
        if (cursor_) at.Row += 1;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    SetCursorPixel(at);
}
