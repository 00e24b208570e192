#pragma once
// What a line has delivered, counted from the decoder's frame events: for
// the statistics window, --stats and a bug report. Counting changes nothing
// of what the decoder does.

#include "core/Decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Counts bytes and the frames the decoder finds. Not thread-safe; runs
/// beside the decoder on the event thread.
class LineStats {
  public:
    std::uint64_t BytesReceived = 0; ///< every byte read from the line
    std::uint64_t BytesOutside = 0;  ///< skipped while searching for a start marker
    std::uint64_t Whole = 0;         ///< ended after exactly 6912 pixels
    std::uint64_t Short = 0;         ///< ended after fewer
    std::uint64_t Long = 0;          ///< ended after more; the surplus went onto the last row
    std::uint64_t Cut = 0;           ///< started, never ended: the line went away or was changed

    /// Frames that ended, whatever their length.
    std::uint64_t Ended() const { return Whole + Short + Long; }

    /// Every byte read from the line, decoded or not.
    void Received(std::size_t bytes);
    /// The decoder took a start marker.
    void Started();
    /// The decoder closed a frame of that many pixel bytes.
    void Ended(std::uint64_t pixels);
    /// The decoder cut the open frame; named apart from the counter Cut.
    void FrameCut();
    /// The decoder passed over bytes while searching for a start.
    void Skipped(std::size_t bytes);

    /// Sets outputs' four frame events to count into this, which must then
    /// stay where it is while they are called (keeps the other members).
    void CountFrom(DecoderOutputs& outputs);

    /// True while a frame is open, as the decoder's InFrame.
    bool InFrame() const { return inFrame_; }

  private:
    bool inFrame_ = false;
};

/// The counters in one line of words, for --stats and a bug report:
/// "6914 bytes, 1 whole frame, 0 short, 0 long, 0 cut, 0 bytes outside frames".
std::string StatsSentence(const LineStats& stats);
