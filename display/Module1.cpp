#include "display/Module1.h"

#include <cstring>
#include <stdexcept>
#include <string>

FrameBufType FrameBuf;

namespace {

constexpr int BytesPerPixel = 3;
constexpr int SmallRowBytes = FrameWidth * BytesPerPixel;
constexpr int LargeWidth = FrameWidth * ZoomFactor;
constexpr int LargeHeight = FrameHeight * ZoomFactor;
constexpr int LargeRowBytes = LargeWidth * BytesPerPixel;
constexpr int BlockBytes = ZoomFactor * BytesPerPixel; ///< one frame pixel across a large row

void Require(const ViewBitmap& bitmap, const char* name, int width, int height) {
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * BytesPerPixel;
    if (bitmap.Bits && bitmap.Height >= height && bitmap.BytesPerRow >= rowBytes) return;

    const std::string needed = "it needs at least " + std::to_string(height) + " rows of " +
                               std::to_string(rowBytes) + " bytes (" + std::to_string(width) +
                               " x " + std::to_string(height) + " pixels, 24-bit)";
    if (!bitmap.Bits)
        throw std::runtime_error(std::string(name) +
                                 " cannot show the frame: its bitmap has no pixel memory; " +
                                 needed + ".");
    throw std::runtime_error(std::string(name) + " cannot show the frame: its bitmap is " +
                             std::to_string(bitmap.Width) + " x " + std::to_string(bitmap.Height) +
                             " pixels with " + std::to_string(bitmap.BytesPerRow) +
                             " bytes per row; " + needed + ".");
}

} // namespace

void RenderFrame(const FrameBufType& frameBuf, const ViewBitmap& picture1,
                 const ViewBitmap& picture2) {
    // Both are checked before the first write, so a refused frame leaves both pictures as they
    // were.
    Require(picture1, "Picture1", FrameWidth, FrameHeight);
    Require(picture2, "Picture2", LargeWidth, LargeHeight);

    // One four-byte store of the gray level per pixel, of which the next pixel
    // overwrites the fourth byte: a third of the stores of byte-wise writing.
    // The last pixel of a row gets three single bytes, so nothing lands past
    // byte 287.
    for (int y = 0; y < FrameHeight; ++y) {
        std::uint8_t* out = picture1.Bits + y * picture1.BytesPerRow;
        for (int x = 0; x < FrameWidth - 1; ++x) {
            const std::uint32_t gray4 = frameBuf(y, FrameWidth - 1 - x) * 0x01010101u;
            std::memcpy(out + BytesPerPixel * x, &gray4, sizeof gray4);
        }
        const std::uint8_t last = frameBuf(y, 0);
        out[SmallRowBytes - 3] = out[SmallRowBytes - 2] = out[SmallRowBytes - 1] = last;
    }

    // Each frame row becomes ZoomFactor identical memory rows: build the first
    // and copy it, rather than computing every pixel four times over.
    for (int y = 0; y < FrameHeight; ++y) {
        std::uint8_t* first = picture2.Bits + ZoomFactor * y * picture2.BytesPerRow;
        for (int x = 0; x < FrameWidth; ++x)
            std::memset(first + BlockBytes * x, frameBuf(y, x), BlockBytes);
        for (int dy = 1; dy < ZoomFactor; ++dy)
            std::memcpy(first + dy * picture2.BytesPerRow, first, LargeRowBytes);
    }
}
