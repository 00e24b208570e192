#pragma once
// The period's value: a label whose short text changes with every frame,
// drawn as QLabel draws it (top-left, the widget's font and text colour)
// from glyphs laid out once per character instead of shaped afresh each time.

#include <QGlyphRun>
#include <QHash>
#include <QWidget>

class QPainter;

class PeriodLabel : public QWidget {
    Q_OBJECT
  public:
    explicit PeriodLabel(const QString& text, QWidget* parent = nullptr);

    // Named as QLabel names them, so that it reads like the other label.
    QString text() const { return text_; }
    /// Shows text at the next repaint, as QLabel::setText does.
    void setText(const QString& text);
    /// Takes text and paints the label with it at once, background and all,
    /// with painter at the label's top-left on the memory its window is
    /// painted into, and asks for no repaint. Text that must be laid out
    /// whole (see paintEvent) is laid out for the widget, so it can only be
    /// painted in a paint event: then it asks for a repaint instead, as
    /// setText does.
    void PaintText(const QString& text, QPainter& painter);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    /// One piece of text laid out alone, as drawText would lay it out.
    struct Piece {
        bool usable = false; ///< one glyph run in one font, nothing else
        QGlyphRun run;
        qreal advance = 0;
    };
    Piece LayOut(const QString& text) const;
    /// Whether the text is drawn from composed_ (or is empty), after laying
    /// the glyphs out afresh if the resolution changed; if not, it is laid
    /// out whole when painted.
    bool Composed();
    /// The background, then composed_, with painter at the label's top-left.
    void PaintComposed(QPainter& painter);
    const Piece& Character(QChar c);
    bool AloneAsInPair(QChar a, QChar b);
    void Compose();

    QString text_;
    /// The text's glyphs put together from the characters', or empty when the
    /// text must be laid out whole (a character in a fallback font, or two
    /// that the font shapes differently side by side: kerning, ligatures).
    QGlyphRun composed_;
    QHash<QChar, Piece> characters_;
    QHash<quint32, bool> pairs_; ///< whether two characters side by side sit as laid out alone
    int dpi_ = 0;                ///< of the device the pieces were laid out for
};
