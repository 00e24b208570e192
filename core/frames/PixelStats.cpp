#include "core/frames/PixelStats.h"

#include <algorithm>
#include <cmath>

PixelStats StatsOf(const FramePicture& pixels, PixelRegion region) {
    PixelStats stats;
    // Clipped in 64 bits, so that no size given can overflow the sums.
    const long long rowFrom = std::max<long long>(region.Row, 0);
    const long long colFrom = std::max<long long>(region.Col, 0);
    const long long rowTo =
        std::min<long long>(static_cast<long long>(region.Row) + region.Rows, FrameHeight);
    const long long colTo =
        std::min<long long>(static_cast<long long>(region.Col) + region.Cols, FrameWidth);
    if (rowFrom >= rowTo || colFrom >= colTo) return stats;
    for (long long row = rowFrom; row < rowTo; ++row) {
        const std::uint8_t* line = pixels.data() + row * FrameWidth;
        for (long long col = colFrom; col < colTo; ++col)
            ++stats.Histogram[line[col]];
    }
    // Everything else follows from the histogram: 256 steps instead of 6912,
    // and the sums are exact integers.
    std::uint64_t sum = 0;
    std::uint64_t sumOfSquares = 0;
    int lowest = -1;
    int highest = 0;
    for (int value = 0; value < 256; ++value) {
        const std::uint64_t count = stats.Histogram[value];
        if (count == 0) continue;
        if (lowest < 0) lowest = value;
        highest = value;
        stats.Count += static_cast<std::uint32_t>(count);
        sum += count * value;
        sumOfSquares += count * value * value;
    }
    stats.Min = static_cast<std::uint8_t>(lowest);
    stats.Max = static_cast<std::uint8_t>(highest);
    const double count = stats.Count;
    stats.Mean = sum / count;
    // n * sum(v^2) - sum(v)^2 in integers: no cancellation, never negative.
    const std::uint64_t spread = stats.Count * sumOfSquares - sum * sum;
    stats.StdDev = std::sqrt(static_cast<double>(spread)) / count;
    return stats;
}
