#pragma once
// A region's figures over the kept frames: its mean as a line and its range
// (minimum to maximum) as a band, one place a frame, oldest at the left.

#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"

#include <QWidget>

#include <cstdint>
#include <deque>

struct RegionPoint {
    std::uint64_t Number = 0; ///< the frame's
    std::uint8_t Min = 0;
    std::uint8_t Max = 0;
    double Mean = 0;
    friend bool operator==(const RegionPoint&, const RegionPoint&) = default;
};

/// The region's figures in each kept frame, worked out once a frame: those
/// already known are kept as frames come and go.
class RegionSeries {
  public:
    /// Brings the points to the frames now kept, for that region.
    void Update(const FrameHistory& history, PixelRegion region);
    const std::deque<RegionPoint>& Points() const { return points_; }

  private:
    std::deque<RegionPoint> points_;
    PixelRegion region_;
};

class InspectorRegionPlot : public QWidget {
    Q_OBJECT
  public:
    explicit InspectorRegionPlot(QWidget* parent = nullptr);

    /// Draws the points (none: no region yet).
    void Show(const std::deque<RegionPoint>& points);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::deque<RegionPoint> points_;
};
