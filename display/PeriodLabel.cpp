#include "display/PeriodLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

namespace {

constexpr Qt::Alignment TopLeft = Qt::AlignLeft | Qt::AlignTop;

/// Whether c stands where it is in left-to-right text, whatever its
/// neighbours, and takes no room that depends on where it falls (as a tab does).
bool StaysInPlace(QChar c) {
    if (c.isSurrogate() || !c.isPrint()) return false;
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
        return true;
    default:
        return false;
    }
}

} // namespace

PeriodLabel::PeriodLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    // It fills its background itself, as its window would under it, so
    // that it can be painted alone outside a paint event too.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setText(text);
}

void PeriodLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Compose();
    update();
}

void PeriodLabel::PaintText(const QString& text, QPainter& painter) {
    if (text != text_) {
        text_ = text;
        Compose();
    }
    if (Composed())
        PaintComposed(painter);
    else
        update();
}

void PeriodLabel::changeEvent(QEvent* event) {
    // Glyphs of another font or style are laid out afresh.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        characters_.clear();
        pairs_.clear();
        Compose();
    }
    QWidget::changeEvent(event);
}

PeriodLabel::Piece PeriodLabel::LayOut(const QString& text) const {
    // As QPainter::drawText lays out one line: the font as the device sees
    // it, no line width to wrap at, the widget's writing direction.
    QTextLayout layout(text, font(), const_cast<PeriodLabel*>(this));
    QTextOption option(TopLeft);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    Piece piece;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || layoutDirection() != Qt::LeftToRight) return piece;
    piece.usable = true;
    piece.run = runs.front();
    piece.advance = line.horizontalAdvance();
    return piece;
}

const PeriodLabel::Piece& PeriodLabel::Character(QChar c) {
    auto found = characters_.constFind(c);
    if (found == characters_.constEnd()) found = characters_.insert(c, LayOut(QString(c)));
    return *found;
}

bool PeriodLabel::AloneAsInPair(QChar a, QChar b) {
    const quint32 key = (quint32{a.unicode()} << 16) | b.unicode();
    auto found = pairs_.constFind(key);
    if (found != pairs_.constEnd()) return *found;
    const Piece& first = Character(a);
    const Piece& second = Character(b);
    const Piece pair = LayOut(QString(a) + b);
    bool same = first.usable && second.usable && pair.usable &&
                pair.run.rawFont() == first.run.rawFont() &&
                pair.run.rawFont() == second.run.rawFont() &&
                pair.run.glyphIndexes() == first.run.glyphIndexes() + second.run.glyphIndexes();
    if (same) {
        QList<QPointF> positions = first.run.positions();
        for (const QPointF& p : second.run.positions())
            positions.append(p + QPointF(first.advance, 0));
        same = pair.run.positions() == positions;
    }
    pairs_.insert(key, same);
    return same;
}

void PeriodLabel::Compose() {
    composed_ = QGlyphRun();
    const int dpi = logicalDpiY();
    if (dpi != dpi_) {
        characters_.clear();
        pairs_.clear();
        dpi_ = dpi;
    }
    if (text_.isEmpty()) return;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal x = 0;
    for (qsizetype i = 0; i < text_.size(); ++i) {
        // Only text whose every neighbour pair sits as laid out alone is put
        // together here; the rest is laid out whole when painted.
        if (!StaysInPlace(text_[i]) || (i > 0 && !AloneAsInPair(text_[i - 1], text_[i]))) return;
        const Piece& piece = Character(text_[i]);
        if (!piece.usable) return;
        glyphs += piece.run.glyphIndexes();
        for (const QPointF& p : piece.run.positions())
            positions.append(p + QPointF(x, 0));
        x += piece.advance;
    }
    composed_.setRawFont(Character(text_[0]).run.rawFont());
    composed_.setGlyphIndexes(glyphs);
    composed_.setPositions(positions);
}

bool PeriodLabel::Composed() {
    if (logicalDpiY() != dpi_) Compose();
    return isEnabled() && (text_.isEmpty() || !composed_.isEmpty());
}

void PeriodLabel::PaintComposed(QPainter& painter) {
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    if (text_.isEmpty()) return;
    // The pen drawItemText would take for an enabled label.
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(0, 0), composed_);
}

void PeriodLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Composed()) return PaintComposed(painter);
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    // As QLabel draws plain text: in the text's own direction, which puts
    // right-to-left text at the right, and with tabs expanded.
    QStyleOption option;
    option.initFrom(this);
    const Qt::LayoutDirection direction = text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags =
        int(QStyle::visualAlignment(direction, TopLeft)) | Qt::TextExpandTabs |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, rect(), flags, option.palette, isEnabled(), text_,
                          foregroundRole());
}
