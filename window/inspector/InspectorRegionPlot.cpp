/*
 * Works out a region's minimum, maximum and mean for each kept frame and draws them side by side.
 * RegionSeries brings its points in step with the history, reusing those it has; the plot keeps
 * its own copy of the points and repaints only when they change. The two are not linked, so an
 * Update shows only after a Show with the new points.
 */
#include "window/inspector/InspectorRegionPlot.h"

#include "window/inspector/PlotScale.h"

#include <QPainter>
#include <QPainterPath>

void RegionSeries::Update(const FrameHistory& history, PixelRegion region) {
    // Figures of another region are of no use, so a change of region starts from nothing.
    if (!(region == region_) || history.Empty()) points_.clear();
    region_ = region;
    if (history.Empty()) return;
    // Relies on numbers rising with the index. With points for frames 5 to 9 and a history of 7 to
    // 11, 5 and 6 are dropped, 9 is found at index 2, and only 10 and 11 are worked out.
    const std::uint64_t oldest = history.At(0).Number;
    while (!points_.empty() && points_.front().Number < oldest)
        points_.pop_front();
    std::size_t next = 0;
    if (!points_.empty()) {
        const std::optional<std::size_t> last = history.IndexOf(points_.back().Number);
        // If the last known frame is gone, the points no longer join up with the history: they are
        // dropped and next stays 0.
        if (last)
            next = *last + 1;
        else
            points_.clear();
    }
    for (; next < history.Size(); ++next) {
        const KeptFrame& frame = history.At(next);
        const PixelStats stats = StatsOf(frame.Pixels, region);
        points_.push_back(RegionPoint{frame.Number, stats.Min, stats.Max, stats.Mean});
    }
}

InspectorRegionPlot::InspectorRegionPlot(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The paint fills it whole: the window beneath is not drawn with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InspectorRegionPlot::Show(const std::deque<RegionPoint>& points) {
    // Each frame shows it again; drawn again only when it looks otherwise.
    if (points == points_) return;
    points_ = points;
    update();
}

QSize InspectorRegionPlot::sizeHint() const {
    return QSize(200, 72);
}

void InspectorRegionPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (points_.empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         "Drag a region to plot it over the kept frames");
        return;
    }
    const int count = static_cast<int>(points_.size());
    // Can be less than a pixel: 1000 frames over 200 pixels give 0.2, and the one-pixel bands then
    // overlap.
    const double side = static_cast<double>(width()) / count;
    // The range as a band a place wide, at least a pixel tall, under the mean's line.
    QColor band = palette().color(QPalette::Highlight);
    band.setAlpha(110);
    QPainterPath mean;
    for (int i = 0; i < count; ++i) {
        const RegionPoint& point = points_[i];
        const double top = PlotY(point.Max, height());
        const double bottom = PlotY(point.Min, height()) + 1;
        painter.fillRect(QRectF(i * side, top, std::max(side, 1.0), bottom - top), band);
        const QPointF at(PlotX(i, count, width()), PlotY(point.Mean, height()) + 0.5);
        i == 0 ? mean.moveTo(at) : mean.lineTo(at);
    }
    painter.setPen(QPen(palette().color(QPalette::Text), 1));
    // A path of a single moveTo draws nothing, so a lone frame gets a point.
    if (count == 1)
        painter.drawPoint(mean.currentPosition());
    else
        painter.drawPath(mean);
}
