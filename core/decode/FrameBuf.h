#pragma once
// The frame buffer shared by the decoder (which fills it) and the renderer
// (which shows it), and the bytes that open and close a frame on the line.

#include <array>
#include <cstdint>

inline constexpr int FrameWidth = 96;  ///< pixels per line sent by the camera
inline constexpr int FrameHeight = 72; ///< lines per frame
inline constexpr int FramePixels = FrameWidth * FrameHeight;

inline constexpr std::uint8_t FrameStart = 253; ///< opens a frame (a pixel value inside one)
inline constexpr std::uint8_t FrameEnd = 255;   ///< closes a frame; never a pixel

/// Gray levels indexed (row, column), both 0..120, of which only rows 0..71
/// and columns 0..95 are used. The row index varies fastest: cell (r, c)
/// sits at offset r + 121 * c. Never cleared, so cells a short frame does
/// not reach keep what earlier frames put there.
struct FrameBufType {
    static constexpr int Side = 121;
    std::array<std::uint8_t, Side * Side> Cells{};

    std::uint8_t& operator()(int row, int col) { return Cells[row + Side * col]; }
    std::uint8_t operator()(int row, int col) const { return Cells[row + Side * col]; }
};
