#pragma once
// What a line has delivered, counted from the decoder's frame events: for
// the statistics window, --stats and a bug report. Counting changes nothing
// of what the decoder does.

#include "core/decode/Decoder.h"
#include "core/system/SteadyClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

/// How fast something arrives, from the times it arrived over the last few
/// seconds. A steady flow reads at its true rate however it is cut into
/// arrivals, and a flow that stops reads lower the longer it stays away.
class RecentRate {
  public:
    /// Seconds of arrivals a rate is told from (the last two are kept even when older).
    static constexpr double Span = 6.0;

    /// Records an arrival.
    /// @param time seconds, never going back
    /// @param amount what arrived
    void Add(double time, std::uint64_t amount);
    /// The rate a second; none until two arrivals at different times were seen.
    /// @param now seconds on the arrivals' clock
    std::optional<double> PerSecond(double now) const;
    /// Forgets every arrival.
    void Clear() { marks_.clear(); }

  private:
    /// Arrivals close together share a mark, so a fast flow keeps few of them.
    struct Mark {
        double First;         ///< of the first arrival in it
        double Time;          ///< of the last arrival in it
        std::uint64_t Amount; ///< all that arrived in it
        std::uint64_t Arrivals;
    };
    std::deque<Mark> marks_;
};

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
    std::optional<std::uint64_t> LastShortPixels; ///< pixel bytes of the last short frame
    std::optional<std::uint64_t> LastLongPixels;  ///< pixel bytes of the last long frame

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

    /// The clock the rates and Since are timed on, from now on (the
    /// monotonic one unless set); counting begins at its reading now.
    /// @param clock seconds, never going back
    void TimeBy(std::function<double()> clock);

    /// Counts afresh from now, for another line: every figure back to none.
    void Restart();

    /// Seconds since counting began (made, TimeBy or Restart).
    double Since() const;
    /// Bytes a second over the last few seconds, never above what the line
    /// carries; none until two reads were timed.
    /// @param baud the line's speed (8N1: ten bits a byte)
    std::optional<double> BytesPerSecond(int baud) const;
    /// Frames ended a second over the last few seconds; none until two were timed.
    std::optional<double> FramesPerSecond() const;

    /// True while a frame is open, as the decoder's InFrame.
    bool InFrame() const { return inFrame_; }

  private:
    bool inFrame_ = false;
    std::function<double()> clock_ = SteadySeconds;
    double start_ = clock_();
    RecentRate bytes_;
    RecentRate frames_;
};

/// The counters in one line of words, for --stats and a bug report:
/// "6914 bytes, 1 whole frame, 0 short, 0 long, 0 cut, 0 bytes outside frames".
std::string StatsSentence(const LineStats& stats);

/// A frame's size in words, for whoever sees that it went wrong:
/// "100 pixels between markers, expected 6912".
std::string FrameSizeSentence(std::uint64_t pixels);
