#pragma once
// Where a value of 0..255 goes up a small plot: 255 at the top row, 0 at the bottom.

/// The row of the plot, from the top, for that value in a plot of that many rows.
constexpr double PlotY(double value, int rows) {
    return (255.0 - value) * (rows - 1) / 255.0;
}

/// The middle of the i-th of count columns of equal width in a plot that wide.
constexpr double PlotX(int index, int count, double width) {
    return (index + 0.5) * width / count;
}
