#pragma once
// How pixel values become colours on screen: a display range (the values
// shown from the palette's first colour to its last) and a palette.

#include <array>
#include <cstdint>
#include <string_view>

enum class PaletteKind {
    Gray,         ///< value v is gray v at the full range: what the main window shows
    InvertedGray, ///< bright for low values
    Viridis,      ///< perceptually uniform, from its published table
    Iron,         ///< the thermal cameras' black, blue, red, yellow, white
};

/// The palette's name as the user reads it ("Gray", "Inverted gray", ...).
std::string_view PaletteName(PaletteKind kind);

/// Values at or below Low take the first colour, at or above High the last,
/// those between are spread evenly. Low == High shows a step at that value.
/// A Low above High is taken as the same range the right way round.
struct DisplayRange {
    std::uint8_t Low = 0;
    std::uint8_t High = 255;
    friend bool operator==(const DisplayRange&, const DisplayRange&) = default;
};

/// All the palettes, in the order the user is offered them.
inline constexpr PaletteKind AllPalettes[] = {PaletteKind::Gray, PaletteKind::InvertedGray,
                                              PaletteKind::Viridis, PaletteKind::Iron};

/// One colour for each byte value, 0xffRRGGBB (QImage::Format_RGB32's word).
using ColourTable = std::array<std::uint32_t, 256>;

/// The colours of every value under that palette and range. Gray over 0..255
/// is exactly the main window's mapping (v -> 0xff000000 | v * 0x010101).
ColourTable MakeColourTable(PaletteKind kind, DisplayRange range);

/// The palette entry 0..255 a value takes under a range: 0 at or below Low,
/// 255 at or above High (the value itself when both are equal), and
/// round((v - Low) * 255 / (High - Low)) between.
int PaletteIndex(std::uint8_t value, DisplayRange range);

/// The palette's own 256 colours from first to last: the legend's bar.
ColourTable LegendColours(PaletteKind kind);
