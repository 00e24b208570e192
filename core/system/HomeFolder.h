#pragma once
// The user's home folder, where the settings and the pictures go. Uses no Qt.

#include <string>

/// Sets HOME from the password database when it is unset or empty (as under
/// some service managers and "env -i"), so that nothing is written into a
/// folder named after the root of the file system. Returns a sentence for
/// the user when there is no home folder to be had, and then leaves HOME
/// unset; otherwise an empty string. Call before any thread starts.
std::string FindHomeWhenUnset();

/// Whether HOME names a folder (after FindHomeWhenUnset).
bool HasHome();
