#pragma once
// A frame's wall-clock time in local time, to the millisecond: for file
// names that sort in time order, and for a person or a script to read.

#include <cstdint>
#include <string>

/// For a file name, without colons: 2026-12-21T23-41-07.123. Takes
/// milliseconds since the Unix epoch.
std::string FrameFileStem(std::int64_t wallMs);

/// ISO 8601 with the offset from UTC: 2026-12-21T23:41:07.123+01:00. Takes
/// milliseconds since the Unix epoch.
std::string FrameTimeText(std::int64_t wallMs);
