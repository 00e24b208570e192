#pragma once
// The line last opened, kept in the user's configuration folder for the
// next start (~/.config/serialcam/serialcam.ini).

#include "serial/StartLine.h"

/// The line remembered; an empty port when there is none.
LineChoice LoadRememberedLine();

/// Remembers line for the next start.
void SaveRememberedLine(const LineChoice& line);
