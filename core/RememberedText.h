#pragma once
// The text of the settings file that remembers the line last opened: an
// INI file with a [line] group holding port and baud, in the form Qt's
// QSettings writes and reads, so files of earlier versions still read.
// Uses no Qt, and trusts nothing in the text.

#include "core/LineSpeed.h"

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
