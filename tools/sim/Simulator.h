#pragma once
// The simulated camera at work: its stream written to a line at the pace
// the options ask for.

#include "tools/sim/SimOptions.h"

#include <atomic>
#include <cstdint>
#include <ostream>

/// Writes the stream that MakeStream describes to fd, paced as options say
/// (Fps, else Baud; options.Port is not looked at), until options.Frames
/// frames are written (0: no limit), a recording is played out (never with
/// options.Loop) or stop is set; stop is seen within
/// about 20 ms, also while the line is full. Puts fd into non-blocking mode.
/// After a stall (a full line, a busy machine) the pace picks up from the
/// moment the line moves again rather than catching up in a burst. Returns
/// the number of whole frames written; throws std::system_error when a
/// write fails.
std::uint64_t StreamFrames(int fd, const SimOptions& options, const std::atomic<bool>& stop);

/// The command-line program: opens options.Port (setting a terminal raw, at
/// the baud rate, or 115200 for a stream paced by frames or not at all), or
/// makes a pseudo-terminal and writes its slave path as one line to out, then streams into
/// it. When the stream ends by itself (options.Frames sent, a recording
/// played out), it waits until the bytes are gone: a terminal drained, a
/// pseudo-terminal's reader closed.
/// Returns the exit status: 0 when done or stopped, 1 when the line cannot
/// be opened, does not take the speed or fails, after saying why (TellUser).
int RunSimulator(const SimOptions& options, const std::atomic<bool>& stop, std::ostream& out);
