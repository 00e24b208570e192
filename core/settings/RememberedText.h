#pragma once
// The text of the settings file that remembers the line last opened: an
// INI file with a [line] group holding port and baud, in the form Qt's
// QSettings writes and reads, so files of earlier versions still read.
// Uses no Qt, and trusts nothing in the text.

#include "core/line/LineSpeed.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr long long LowestRememberedBaud = LowestLineBaud; ///< the slowest speed taken back
inline constexpr long long HighestRememberedBaud = HighestLineBaud; ///< the fastest

/// What the text says, each value checked.
struct RememberedText {
    std::string Port; ///< the port's path; empty when none is given or it was refused
    int Baud = 0;     ///< the port's speed; 0 when none is given or it was refused
    /// Why a value given was left out, for the user ("the remembered speed
    /// 99999999999 is not one from 50 to 4000000 baud"); empty when none was.
    std::string Refused;
};

/// Reads port and baud of the [line] group. A port must be an absolute path
/// without NUL or other control characters and at most 4096 bytes long; a
/// speed a whole number from LowestRememberedBaud to HighestRememberedBaud.
/// Lines it does not know, other groups and comments are passed over.
RememberedText ReadRememberedText(std::string_view text);

/// The text that remembers port at baud, which ReadRememberedText and
/// QSettings both read back as given. port must pass the checks above.
std::string WriteRememberedText(const std::string& port, int baud);

/// The inspector's settings in an [inspector] group of the same file,
/// each value checked; one absent or refused is left unset.
struct RememberedInspector {
    std::optional<int> X, Y;             ///< where it was, device-independent pixels
    std::optional<int> Width, Height;    ///< its size, 200..10000
    std::optional<int> Zoom;             ///< 0 for Fit, else 1..64
    std::optional<std::string> Palette;  ///< gray, inverted, viridis or iron
    std::optional<std::string> Contrast; ///< sent, stretch or fixed
    std::optional<int> Low, High;        ///< the fixed range's ends, 0..255
    std::optional<bool> Grid, Mirrored;  ///< true or false
    std::optional<int> HistoryBound;     ///< frames kept, 1..100000
    /// Why values given were left out, for the user; empty when none was.
    std::string Refused;
    friend bool operator==(const RememberedInspector&, const RememberedInspector&) = default;
};

/// Reads the [inspector] group; other groups and keys it does not know are passed over.
RememberedInspector ReadRememberedInspector(std::string_view text);

/// The [inspector] group holding the values set, which ReadRememberedInspector
/// reads back as given (values out of their bounds are left out); empty when none is set.
std::string WriteRememberedInspector(const RememberedInspector& settings);
