#pragma once
// The description of a view's bitmap that the renderer writes through: where
// its pixel memory is and how it is laid out, with no toolkit type in sight.

#include <cstddef>
#include <cstdint>

/// A writable 24-bit bitmap, three bytes per pixel, borrowed for one call.
/// Memory row y is screen row y: the first row in memory is the TOP row on
/// the screen (the layout of QImage::Format_RGB888), and a gray pixel has the
/// same value in all three bytes, so their order does not matter. Row y
/// starts at Bits + y * BytesPerRow; BytesPerRow may exceed Width * 3.
struct ViewBitmap {
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t BytesPerRow = 0;
    std::uint8_t* Bits = nullptr;
};
