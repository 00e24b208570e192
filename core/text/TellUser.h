#pragma once
// How every program of the project speaks to its user outside its window:
// one line on standard error that starts with the program's name. Uses no Qt.
// Nothing written here waits for a reader for more than a moment.

#include <cstddef>
#include <string>
#include <string_view>

/// Names the program in every line TellUser writes from now on; each
/// program's main sets it first ("serialcam", "serialcam-demo", ...).
void SetProgramName(std::string name);

/// The longest line TellUser writes, in bytes; a longer one is cut, and
/// says so at its end.
inline constexpr std::size_t LongestToldLine = 1000;

/// Writes "PROGRAM: sentence" and a newline to standard error, with
/// anything in sentence that a terminal would act on escaped. Never holds
/// the program up: a line that standard error does not take within a few
/// milliseconds (a pipe nobody reads, a terminal stopped with Ctrl+S) is
/// dropped, later ones are tried without waiting, and the first line that
/// goes through again is preceded by how many were dropped.
void TellUser(std::string_view sentence);

/// Writes message as it stands (another library's, as Qt formats its own)
/// and a newline to standard error, with TellUser's bounds.
void WriteOnStandardError(std::string_view message);
