#pragma once
// A recording of the camera's line: every byte the viewer reads, in order,
// with nothing added, appended to a file the user named, so that it can be
// looked at later or played back with serialcam-sim --replay.

#include "core/Trouble.h"

#include <cstdint>
#include <span>
#include <string>

/// Knows nothing of the port it is fed from, so a recording goes on
/// unchanged when the port is opened afresh.
class LineRecorder {
  public:
    /// Opens the file at path for appending, creating it when missing.
    /// Throws std::runtime_error whose what() is one sentence for the user
    /// (without the program's name) that names the file and says why it
    /// cannot be written.
    explicit LineRecorder(const std::string& path);
    ~LineRecorder();
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    /// Appends bytes to the file and has them on the disk before returning,
    /// so a crash or a power cut loses at most the read in hand. When that
    /// fails the recording stops for good (the file keeps what came before)
    /// and says why, once; every call after that does nothing.
    Trouble Append(std::span<const std::uint8_t> bytes);

  private:
    std::string path_;
    int fd_ = -1;
};
