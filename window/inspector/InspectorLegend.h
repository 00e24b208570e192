#pragma once
// The legend beside the inspector's picture: the palette as a bar, its
// last colour at the top, with the display range's two ends as numbers.

#include "core/render/Palette.h"

#include <QWidget>

class InspectorLegend : public QWidget {
    Q_OBJECT
  public:
    explicit InspectorLegend(QWidget* parent = nullptr);
    /// Shows that palette from the range's low end (bottom) to its high end (top).
    void Show(PaletteKind kind, DisplayRange range);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColourTable colours_;
    DisplayRange range_;
};
