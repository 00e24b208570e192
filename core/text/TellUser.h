#pragma once
// How every program of the project speaks to its user outside its window:
// one line on standard error that starts with the program's name. Uses no Qt.

#include <string>
#include <string_view>

/// Names the program in every line TellUser writes from now on; each
/// program's main sets it first ("serialcam", "serialcam-demo", ...).
void SetProgramName(std::string name);

/// Writes "PROGRAM: sentence" and a newline to standard error, at once,
/// with anything in sentence that a terminal would act on escaped.
void TellUser(std::string_view sentence);
