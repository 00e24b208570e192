#pragma once
// How pixel values become colours on screen: a display range (the values
// shown from the palette's first colour to its last) and a palette.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

enum class PaletteKind {
    Gray,         ///< value v is gray v at the full range: what the main window shows
    InvertedGray, ///< bright for low values
    Viridis,      ///< perceptually uniform, from its published table
    Iron,         ///< the thermal cameras' black, blue, red, yellow, white
};

/// A palette's names: as the user reads it in menus and legends, and as the
/// settings file remembers it.
struct PaletteNames {
    PaletteKind Kind;
    std::string_view Shown;      ///< "Inverted gray"
    std::string_view Remembered; ///< "inverted"
};

/// Every palette with its names, in the order the user is offered them: the
/// menus, the export dialog and the settings file all read this one table,
/// so a palette added here is offered, shown and remembered alike.
inline constexpr PaletteNames Palettes[] = {
    {PaletteKind::Gray, "Gray", "gray"},
    {PaletteKind::InvertedGray, "Inverted gray", "inverted"},
    {PaletteKind::Viridis, "Viridis", "viridis"},
    {PaletteKind::Iron, "Iron", "iron"},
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
inline constexpr auto AllPalettes = [] {
    std::array<PaletteKind, std::size(Palettes)> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = Palettes[i].Kind;
    return kinds;
}();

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
