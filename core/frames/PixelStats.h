#pragma once
// The figures of a frame or of a region of it: minimum, maximum, mean,
// standard deviation and the histogram of its values.

#include "core/frames/FrameHistory.h"

#include <array>
#include <cstdint>

/// A rectangle of a frame in FrameBuf's (row, column) indices; clipped to the
/// frame when figures are taken.
struct PixelRegion {
    int Row = 0;
    int Col = 0;
    int Rows = FrameHeight;
    int Cols = FrameWidth;
    friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

struct PixelStats {
    std::uint32_t Count = 0; ///< pixels taken; 0 for a region wholly outside the frame
    std::uint8_t Min = 0;
    std::uint8_t Max = 0;
    double Mean = 0;
    double StdDev = 0;                          ///< of the pixels themselves (divided by Count)
    std::array<std::uint32_t, 256> Histogram{}; ///< pixels of each value
};

/// The figures of that region (the whole frame by default).
PixelStats StatsOf(const FramePicture& pixels, PixelRegion region = {});
