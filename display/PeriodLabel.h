#pragma once
// The period's value: a label whose short text changes with every frame,
// drawn as QLabel draws it (top-left, the widget's font and text colour)
// from glyphs laid out once per character instead of shaped afresh each time.

#include <QGlyphRun>
#include <QHash>
#include <QWidget>

class PeriodLabel : public QWidget {
    Q_OBJECT
  public:
    explicit PeriodLabel(const QString& text, QWidget* parent = nullptr);

    // Named as QLabel names them, so that it reads like the other label.
    QString text() const { return text_; }
    /// Shows text at the next repaint, as QLabel::setText does.
    void setText(const QString& text);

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
