#pragma once
// The three standard descriptors made safe before a program opens anything.
// Uses no Qt.

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
/// no file, port or display connection the program opens later takes one of
/// those numbers and gets its messages written into it. Each program's main
/// calls it first. Ends the process with status 127 in the rare case that
/// /dev/null cannot be opened, as nothing could then be said safely.
void OpenClosedStandardDescriptors();
