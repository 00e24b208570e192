#pragma once
// The description of a view's bitmap that the renderer writes through: where
// its pixel memory is and how it is laid out, with no toolkit type in sight.

#include <cstddef>
#include <cstdint>

/// Bytes per pixel of a view bitmap.
inline constexpr int ViewBytesPerPixel = 4;

/// A writable 32-bit bitmap, borrowed for one call, in the layout of
/// QImage::Format_RGB32, the one Qt paints windows in on 32-bit screens, so
/// that painting it is a plain copy. Each pixel is one native 32-bit word
/// 0xffRRGGBB (a gray level v is 0xff000000 | v * 0x010101). Memory row y is
/// screen row y: the first row in memory is the TOP row on the screen. Row y
/// starts at Bits + y * BytesPerRow; BytesPerRow may exceed Width * 4, and
/// need not be a multiple of 4.
struct ViewBitmap {
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t BytesPerRow = 0;
    std::uint8_t* Bits = nullptr;
};
