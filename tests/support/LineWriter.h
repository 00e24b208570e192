#pragma once
// Bytes written to a pseudo-terminal's line while the event loop reads it.

#include "tests/support/TestFrames.h"
#include "tools/sim/Pty.h"

#include <thread>
#include <utility>

/// Writes to the line from a thread of its own, since a full line would
/// otherwise block the event loop that empties it. Joins when destroyed.
struct Writer {
    std::thread thread;
    Writer(Pty& pty, Bytes bytes)
        : thread([&pty, bytes = std::move(bytes)] { pty.Write(bytes); }) {}
    ~Writer() { thread.join(); }
};
