#pragma once
// How pixel values are spread over the palette, and the names each way is
// offered and remembered by.

#include <string_view>

enum class ContrastMode {
    AsSent,  ///< 0..255, the main window's mapping
    Stretch, ///< the shown frame's minimum to its maximum
    Fixed,   ///< a range typed or locked, for every frame until changed
};

/// A contrast mode's names: its menu entry and its word in the settings file.
struct ContrastNames {
    ContrastMode Mode;
    std::string_view Shown;      ///< "&Stretch to This Frame"
    std::string_view Remembered; ///< "stretch"
};

/// Every contrast mode, in the order the menu offers them; the menu and the
/// settings file both read this one table.
inline constexpr ContrastNames ContrastModes[] = {
    {ContrastMode::AsSent, "&As Sent (0 to 255)", "sent"},
    {ContrastMode::Stretch, "&Stretch to This Frame", "stretch"},
    {ContrastMode::Fixed, "&Fixed Range", "fixed"},
};
