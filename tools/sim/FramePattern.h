#pragma once
// The pictures the simulated camera sends, drawn so that a wrong orientation
// or a stalled stream shows at a glance in the viewer.

#include "core/decode/FrameBuf.h"

#include <array>
#include <cstdint>
#include <span>

enum class SimPattern {
    Moving,  ///< a gradient under a square that crosses the picture
    Counter, ///< the frame number in digits
    Noise,   ///< random gray levels
};

/// Fills the pixel bytes of frame number frameNumber (0 for the first frame
/// of a stream) with the pattern, all values 0..254. Everything below is
/// described as the viewer's small picture shows it: x from the left, y from
/// the top (the stream's first line is the bottom row, y = 71; the large
/// picture is the small one's mirror image).
/// - Moving: the background brightens from 40 at the bottom-left corner to
///   254 at the top-right one; a black (0) 16 x 16 square at y 28..43 moves
///   2 pixels to the right each frame, entering at the left edge again after
///   it has left at the right one.
/// - Counter: frameNumber modulo 1000000 in six digits with leading zeros,
///   white (254) on black (0), laid out as the Counter* constants say; a
///   white 8 x 4 block at the bottom edge steps 8 pixels to the right each
///   frame, from x 0 to x 88 and round again.
/// - Noise: independent gray levels 0..254 (253 among them), a different
///   picture each frame, the same for the same frame number.
void DrawPattern(SimPattern pattern, std::uint64_t frameNumber,
                 std::span<std::uint8_t, FramePixels> pixels);

inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphHeight = 7;
/// The counter's digits 0..9, top row first; '#' is lit.
inline constexpr std::array<std::array<const char*, GlyphHeight>, 10> DigitGlyphs{{
    {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
    {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
    {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
    {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
    {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
}};

inline constexpr int CounterDigits = 6;   ///< digits shown, most significant first
inline constexpr int CounterScale = 2;    ///< each glyph cell is a square of this side
inline constexpr int CounterAdvance = 12; ///< x distance from one digit to the next
inline constexpr int CounterLeft = 13;    ///< x of the first digit's left edge
inline constexpr int CounterTop = 29;     ///< y of the digits' top edge
