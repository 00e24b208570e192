/*
 * Draws a frame's value counts as bars, with the display range shaded behind them and its two ends
 * as lines. Show stores the figures and asks for a repaint only when the counts or the range
 * differ, and painting works from that stored copy. BarLeft is the one mapping from value to x,
 * which keeps bars, shading and end lines aligned at any width.
 */
#include "window/inspector/InspectorHistogram.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

InspectorHistogram::InspectorHistogram(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The paint fills it whole: the window beneath is not drawn with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InspectorHistogram::Show(const PixelStats& stats, DisplayRange range) {
    // The ends may come in either order; the shading's width below needs Low first.
    range = DisplayRange{std::min(range.Low, range.High), std::max(range.Low, range.High)};
    const bool same = stats.Histogram == stats_.Histogram && range == range_;
    stats_ = stats;
    range_ = range;
    if (!same) update();
}

QSize InspectorHistogram::sizeHint() const {
    return QSize(2 * Bins, 72);
}

// Multiplying before dividing lets bars meet without gaps while their widths vary: at width 600,
// values 1, 2 and 3 start at 2, 4 and 7.
int InspectorHistogram::BarLeft(int value) const {
    return value * width() / Bins;
}

void InspectorHistogram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Starts at 1, so that an empty histogram does not divide by zero.
    std::uint32_t highest = 1;
    for (int value = 0; value < Bins; ++value)
        highest = std::max(highest, stats_.Histogram[value]);
    // Heights by the square root, so that a few pixels of a value still show
    // beside a frame mostly of one.
    const double scale = (height() - 2) / std::sqrt(static_cast<double>(highest));
    // The display range behind the bars.
    painter.fillRect(QRect(BarLeft(range_.Low), 0,
                           std::max(BarLeft(range_.High + 1) - BarLeft(range_.Low), 1), height()),
                     palette().color(QPalette::AlternateBase).darker(110));
    const QColor bars = palette().color(QPalette::Text);
    for (int value = 0; value < Bins; ++value) {
        const std::uint32_t count = stats_.Histogram[value];
        if (count == 0) continue;
        // At height 72 with a highest count of 6400 the scale is 70 / 80, so a count of 100 gives
        // 8.75, drawn as 9.
        const int barHeight = std::max(1, static_cast<int>(std::lround(std::sqrt(count) * scale)));
        painter.fillRect(QRect(BarLeft(value), height() - barHeight,
                               std::max(BarLeft(value + 1) - BarLeft(value), 1), barHeight),
                         bars);
    }
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    // High + 1 is the right edge of the range's last bar. For 254 that is x = width(), just
    // outside, hence the limit to the last column.
    for (int end : {int(range_.Low), int(range_.High) + 1})
        painter.drawLine(std::min(BarLeft(end), width() - 1), 0,
                         std::min(BarLeft(end), width() - 1), height());
}
