#pragma once
// A recording of the camera's line: every byte the viewer reads, in order,
// with nothing added, appended to a file the user named, so that it can be
// looked at later or played back (serialcam --play, serialcam-sim --replay).
// Beside a file, its index says when each read came (core/recording/RecordingIndex).

#include "core/text/Trouble.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

struct stat;

/// Knows nothing of the port it is fed from, so a recording goes on
/// unchanged when the port is opened afresh. The bytes are written by a
/// thread of its own, so that a slow disk or a reader that stops reading
/// never holds up the caller: each batch of what was handed over is written
/// in order and on the disk (fdatasync) before the next batch is taken.
/// Into a regular file, the batch's reads then go into the index beside it
/// (IndexPathOf), synced too; an index there already goes on, its times from
/// its own start.
class LineRecorder {
  public:
    /// Bytes handed over and not yet written, at most; more means the file
    /// or its reader has stopped taking them.
    static constexpr std::size_t QueueLimit = 32 << 20;
    /// A pipe or socket whose reader takes nothing for this long has stopped.
    static constexpr int StallSeconds = 5;
    /// How long the end waits for the bytes still queued to be taken.
    static constexpr int FinishMs = 500;

    /// Opens the file at path for appending, creating it when missing.
    /// Throws std::runtime_error whose what() is one sentence for the user
    /// (without the program's name) that names the file and says why it
    /// cannot be written. Refused besides: the port portPath itself (when
    /// given), any terminal, a device that a serial port lies beneath, and a
    /// path through a link that another user put into a shared sticky folder
    /// such as /tmp, which the kernel's protected-symlinks rule would refuse.
    /// The index is held to the same, and refused when it cannot go with
    /// the file (one there of another recording, or not a file). A file and
    /// an index are locked (flock) while written: one that another recorder
    /// holds is refused, naming its program.
    explicit LineRecorder(const std::string& path, const std::string& portPath = {});
    /// Writes what is queued for up to FinishMs, then ends the writer.
    ~LineRecorder();
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    /// Called once, on the writer's thread or the caller's, with a sentence
    /// for the user when the recording stops for good (the file keeps what
    /// came before). Set before the first Append.
    void WhenStopped(std::function<void(const std::string&)> told);

    /// Hands bytes over to be appended; never waits for the file. Once the
    /// recording has stopped it does nothing.
    void Append(std::span<const std::uint8_t> bytes);

    /// The file recorded into, as given.
    const std::string& Path() const;

    /// Removes the file again when it was made by this recorder and nothing
    /// was handed over: for a run refused after it was opened.
    void Abandon();

  private:
    /// Opens the index beside a file that holds recorded bytes already.
    void OpenIndex(std::uint64_t recorded, const struct stat* port);

    struct Writer;
    std::shared_ptr<Writer> writer_;
};
