#pragma once
// Text that came from outside (a path, an option, a device's or a program's
// name) made safe to print on a terminal and to show in a window. Uses no Qt.

#include <string>
#include <string_view>

/// text with every character a terminal would act on written as an escape:
/// tab, newline and carriage return as \t, \n and \r, the other C0 controls
/// and DEL as \xHH, the C1 controls and the characters that turn or break
/// lines (bidirectional overrides, U+2028, U+2029) as \uHHHH, and every byte
/// that is not part of valid UTF-8 as \xHH. All else, backslashes included,
/// is kept, so the result is printable as it stands and a second pass
/// leaves it unchanged.
std::string PrintableText(std::string_view text);
