#pragma once
// The line profile: the values along the row or the column through the
// inspector's cursor, drawn as a line over 0..255 with the cursor's place marked.

#include "core/frames/FrameHistory.h"
#include "window/inspector/InspectorView.h"

#include <QWidget>

#include <cstdint>
#include <vector>

/// The values along the row through that pixel, left to right as the
/// orientation shows them, or (down) along its column, top to bottom.
std::vector<std::uint8_t> ProfileOf(const FramePicture& pixels, FramePixel through, bool down,
                                    Orientation orientation);

class InspectorProfile : public QWidget {
    Q_OBJECT
  public:
    explicit InspectorProfile(QWidget* parent = nullptr);

    /// The values drawn, the cursor's at place at.
    void Show(std::vector<std::uint8_t> values, int at);
    /// Nothing to draw: no cursor yet.
    void Clear();
    const std::vector<std::uint8_t>& Values() const { return values_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::uint8_t> values_;
    int at_ = 0;
};
