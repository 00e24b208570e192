#pragma once
// What a save or a copy did, said over the window it came from for a few
// seconds: a note that takes no key and no click, moves nothing, and goes
// by itself.

#include <QString>

class QWidget;

/// Long enough to read a path, short enough not to be in the way.
inline constexpr int DoneShownMs = 4000;

/// Says message on standard error, and shows it over window's top-left
/// corner (a label named "DoneNote") for DoneShownMs; a second note
/// replaces the first and is shown its full time. Plain text: a path is
/// given escaped (PrintablePath).
void ShowDone(QWidget* window, const QString& message);
