#include "window/inspector/InspectorLegend.h"

#include <QPainter>

#include <algorithm>

InspectorLegend::InspectorLegend(QWidget* parent)
    : QWidget(parent), colours_(LegendColours(PaletteKind::Gray)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Its own background under the bar and the figures: a frame that changes
    // them draws this alone, not the window beneath as well.
    setAutoFillBackground(true);
}

void InspectorLegend::Show(PaletteKind kind, DisplayRange range) {
    const ColourTable colours = LegendColours(kind);
    range = DisplayRange{std::min(range.Low, range.High), std::max(range.Low, range.High)};
    // Each frame shows it again; drawn again only when it looks otherwise.
    const bool same = colours == colours_ && range == range_;
    colours_ = colours;
    range_ = range;
    setAccessibleDescription(
        QString("%1 from %2 to %3")
            .arg(QString::fromUtf8(PaletteName(kind).data(), PaletteName(kind).size()))
            .arg(range_.Low)
            .arg(range_.High));
    if (!same) update();
}

QSize InspectorLegend::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance("0000") + 8, 160);
}

void InspectorLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int textHeight = fontMetrics().height();
    const QRect bar(4, textHeight + 2, width() - 8, height() - 2 * textHeight - 4);
    if (bar.height() <= 0) return;
    // One band per row of the bar, the palette's last colour at the top.
    for (int y = 0; y < bar.height(); ++y) {
        const int index = 255 - (y * 256) / bar.height();
        painter.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1),
                         QColor::fromRgb(colours_[std::clamp(index, 0, 255)]));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, width(), textHeight), Qt::AlignCenter,
                     QString::number(range_.High));
    painter.drawText(QRect(0, height() - textHeight, width(), textHeight), Qt::AlignCenter,
                     QString::number(range_.Low));
}
