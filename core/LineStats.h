#pragma once
// What a line has delivered, counted from the same chunks the decoder is
// handed: for the statistics window, --stats and a bug report. Counting
// changes nothing of what the decoder does.

#include <cstdint>
#include <span>
#include <string>

/// Counts bytes and frames the way the decoder finds them: a start marker
/// found while searching opens a frame, the next end marker closes it. Not
/// thread-safe; runs beside the decoder on the event thread.
class LineStats {
  public:
    std::uint64_t BytesReceived = 0; ///< every byte handed in
    std::uint64_t BytesOutside = 0;  ///< skipped while searching for a start marker
    std::uint64_t Whole = 0;         ///< ended after exactly 6912 pixels
    std::uint64_t Short = 0;         ///< ended after fewer
    std::uint64_t Long = 0;          ///< ended after more; the surplus went onto the last row
    std::uint64_t Cut = 0;           ///< started, never ended: the line went away or was changed

    /// Frames that ended, whatever their length.
    std::uint64_t Ended() const { return Whole + Short + Long; }

    /// Counts one chunk, as ProcessReceived is handed it.
    void Count(std::span<const std::uint8_t> chunk);

    /// The line the frames came on is gone (or another was chosen): a frame
    /// open now is cut, and the next bytes are searched for a start afresh,
    /// as the decoder does.
    void LineCut();

    /// True while a frame is open, as the decoder's InFrame.
    bool InFrame() const { return inFrame_; }

  private:
    bool inFrame_ = false;
    std::uint64_t pixels_ = 0; ///< of the open frame so far
};

/// The counters in one line of words, for --stats and a bug report:
/// "6914 bytes, 1 whole frame, 0 short, 0 long, 0 cut, 0 bytes outside frames".
std::string StatsSentence(const LineStats& stats);
