#pragma once
// The system's own words for an error number, for the end of a sentence that
// says what failed: "No such file or directory". Uses no Qt.

#include <string>

/// The text of errno value err, as strerror gives it in the C locale; for
/// EROFS, a sentence of its own with what to do.
std::string SystemReason(int err);
