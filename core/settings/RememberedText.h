#pragma once
// The text of the settings file that remembers the line last opened: an
// INI file with a [line] group holding port and baud, in the form Qt's
// QSettings writes and reads, so files of earlier versions still read.
// Uses no Qt, and trusts nothing in the text. The file is the user's too:
// what is written changes only the values it sets, and keeps every other
// line (comments, groups and keys of others, values refused) as it was.

#include "core/line/LineSpeed.h"
#include "core/render/ContrastMode.h"
#include "core/render/Palette.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr long long LowestRememberedBaud = LowestLineBaud; ///< the slowest speed taken back
inline constexpr long long HighestRememberedBaud = HighestLineBaud; ///< the fastest

/// What the text says, each value checked.
struct RememberedText {
    std::string Port; ///< the port's path; empty when none is given or it was refused
    int Baud = 0;     ///< the port's speed; 0 when none is given or it was refused
    /// Why values given were left out, for the user ("the remembered speed
    /// '99999999999' is not one from 50 to 4000000 baud"): one line for each
    /// key refused, with how many more of its lines were refused alike,
    /// lines apart by '\n'; empty when none was.
    std::string Refused;
};

/// Reads port and baud of the [line] group. A port must be an absolute path
/// or a network address ParseNetworkAddress takes, without NUL or other
/// control characters and at most 4096 bytes long; a
/// speed a whole number from LowestRememberedBaud to HighestRememberedBaud.
/// Lines it does not know, other groups and comments are passed over.
RememberedText ReadRememberedText(std::string_view text);

/// The text that remembers port at baud, which ReadRememberedText and
/// QSettings both read back as given. port must pass the checks above.
std::string WriteRememberedText(const std::string& port, int baud);

/// text with the [line] group's port and baud set to these: the lines that
/// give them rewritten where they stand (the last of each, which the reader
/// takes), any missing added to the group, the group added when there is
/// none; every other line as it was.
std::string WithRememberedLine(std::string_view text, const std::string& port, int baud);

/// Why text is no settings file to read or to write over (bytes no text
/// holds: a NUL or another control character); empty when it is text.
std::string NotSettingsText(std::string_view text);

/// Recordings remembered, at most.
inline constexpr std::size_t RecentRecordingsKept = 8;

/// The recordings last played, newest first, from the [recordings] group's
/// keys recent1 to recent8: each a path as a port's is checked; one refused,
/// empty or given twice is passed over.
std::vector<std::string> ReadRecentRecordings(std::string_view text);

/// text with the [recordings] group's recent1.. set to recordings (at most
/// RecentRecordingsKept; ones that would not read back are left out), keys
/// beyond them emptied; every other line as it was.
std::string WithRecentRecordings(std::string_view text, const std::vector<std::string>& recordings);

/// The inspector's settings in an [inspector] group of the same file,
/// each value checked; one absent or refused is left unset.
struct RememberedInspector {
    std::optional<int> X, Y;              ///< where it was, device-independent pixels
    std::optional<int> Width, Height;     ///< its size, 200..10000
    std::optional<int> Zoom;              ///< 0 for Fit, else 1..64
    std::optional<PaletteKind> Palette;   ///< by its name in Palettes
    std::optional<ContrastMode> Contrast; ///< by its name in ContrastModes
    std::optional<int> Low, High;         ///< the fixed range's ends, 0..255
    std::optional<bool> Grid, Mirrored;   ///< true or false
    std::optional<int> HistoryBound;      ///< frames kept, 1..100000
    /// Why values given were left out, for the user, as RememberedText's.
    std::string Refused;
    friend bool operator==(const RememberedInspector&, const RememberedInspector&) = default;
};

/// Reads the [inspector] group; other groups and keys it does not know are passed over.
RememberedInspector ReadRememberedInspector(std::string_view text);

/// The [inspector] group holding the values set, which ReadRememberedInspector
/// reads back as given (values out of their bounds are left out); empty when none is set.
std::string WriteRememberedInspector(const RememberedInspector& settings);

/// text with the [inspector] group's values set to those of settings, as
/// WithRememberedLine sets the line's; values not set stay as they were.
std::string WithRememberedInspector(std::string_view text, const RememberedInspector& settings);
