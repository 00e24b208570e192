/*
 * Takes the values along one row or column out of a frame and draws them as a line. ProfileOf
 * extracts them, Show keeps them with the place to mark, and the paint draws both, or a hint when
 * there are no values. An empty values_ is the only sign that there is nothing to draw, which is
 * why Clear can leave at_ alone.
 */
#include "window/inspector/InspectorProfile.h"

#include "window/inspector/PlotScale.h"

#include <QPainter>
#include <QPainterPath>

std::vector<std::uint8_t> ProfileOf(const FramePicture& pixels, FramePixel through, bool down,
                                    Orientation orientation) {
    std::vector<std::uint8_t> values;
    // A column reads the same in both orientations, as they differ only in left and right.
    if (down) {
        for (int row = 0; row < FrameHeight; ++row)
            values.push_back(pixels[row * FrameWidth + through.Col]);
    } else {
        for (int x = 0; x < FrameWidth; ++x) {
            // Mirrored, x = 0 reads column 95. A place marked in the result has to be counted in
            // this screen order too, not by frame column.
            const int col = orientation == Orientation::Enlarged ? x : FrameWidth - 1 - x;
            values.push_back(pixels[through.Row * FrameWidth + col]);
        }
    }
    return values;
}

InspectorProfile::InspectorProfile(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The paint fills it whole: the window beneath is not drawn with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InspectorProfile::Show(std::vector<std::uint8_t> values, int at) {
    // Each frame shows it again; drawn again only when it looks otherwise.
    if (values == values_ && at == at_) return;
    values_ = std::move(values);
    at_ = at;
    update();
}

void InspectorProfile::Clear() {
    if (values_.empty()) return;
    values_.clear();
    update();
}

QSize InspectorProfile::sizeHint() const {
    return QSize(2 * FrameWidth, 72);
}

void InspectorProfile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    if (values_.empty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         "Put the cursor on a pixel for its line");
        return;
    }
    const int count = static_cast<int>(values_.size());
    // The cursor's place behind the line.
    painter.setPen(palette().color(QPalette::Highlight));
    // The same mapping as the points below, so the mark meets the line at the cursor's value.
    const double x = PlotX(at_, count, width());
    painter.drawLine(QLineF(x, 0, x, height()));
    QPainterPath line;
    for (int i = 0; i < count; ++i) {
        const QPointF point(PlotX(i, count, width()), PlotY(values_[i], height()) + 0.5);
        i == 0 ? line.moveTo(point) : line.lineTo(point);
    }
    painter.setPen(QPen(palette().color(QPalette::Text), 1));
    painter.drawPath(line);
}
