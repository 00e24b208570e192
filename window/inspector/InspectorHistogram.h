#pragma once
// The histogram under the inspector's picture: how many pixels have each
// value 0..254, with the display range marked.

#include "core/frames/PixelStats.h"
#include "core/render/Palette.h"

#include <QWidget>

class InspectorHistogram : public QWidget {
    Q_OBJECT
  public:
    /// The values a frame's pixel may have: 255 ends a frame.
    static constexpr int Bins = 255;

    explicit InspectorHistogram(QWidget* parent = nullptr);
    /// Shows the figures' histogram with the range's ends marked.
    void Show(const PixelStats& stats, DisplayRange range);
    QSize sizeHint() const override;
    /// The x of a value's bar's left edge.
    int BarLeft(int value) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PixelStats stats_;
    DisplayRange range_;
};
