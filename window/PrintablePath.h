#pragma once
// A path the window was given (by a dialog, the Pictures folder, the
// command line) in the form a sentence for the user shows it.

#include <QString>

/// path as PrintableText writes it: control characters and the characters
/// that turn or break lines as escapes, all else as it is.
QString PrintablePath(const QString& path);
