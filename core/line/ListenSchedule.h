#pragma once
// When the serial line needs watching. Inside a frame nothing needs reading
// until its end is near, and every time the event loop waits on the port it
// is woken by each piece the line hands on, whatever it then does with it:
// so the port is left alone for the time the line needs to bring most of
// the rest of the frame, and watched again shortly before the frame's end
// can come, until the next frame's start has been read.

#include "core/decode/Decoder.h"

#include <array>
#include <chrono>
#include <cstddef>

/// Says after each read whether the port is to be watched on at once or may
/// be left unwatched for a while. It leaves the port alone only while the
/// bytes come no faster than the line's speed explains: a sender that
/// brings a frame at once (a USB device sending a frame per burst) is
/// watched all the time, so its frames are read as soon as they are there.
class ListenSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    /// The longest the port goes unwatched: a line that goes away meanwhile
    /// is seen when the pause ends, so no later than this. Each pause is a
    /// wake-up, the most of those a paced frame costs; a quarter second is
    /// still half the time between two tries of a line that went away, and
    /// at 115200 baud less than the 4 KiB a terminal keeps unread.
    static constexpr std::chrono::milliseconds MaxPause{250};
    /// Shorter pauses are not taken: they would save no wake-up.
    static constexpr std::chrono::milliseconds MinPause{4};
    /// How much faster than its speed a sender may be: a UART that still
    /// decodes its bytes takes up to about 5 % of clock difference.
    static constexpr double Drift = 0.05;
    /// The most a line at its speed hands on at once: a USB adapter's
    /// packets, a UART's FIFO. A read of more, while the port was watched,
    /// is a burst.
    static constexpr std::size_t LargestPiece = 512;
    /// The bytes beyond a sender's first read that must come at no more than
    /// twice the line's pace before the port is left alone: two pieces of a
    /// UART's FIFO, one USB packet. Each read before costs a wake-up, every
    /// time a line is taken; a sender that sends a frame at once shows far
    /// more than twice the pace within any two reads.
    static constexpr std::size_t PaceEvidence = 32;
    /// How long a watched port may have been left unread because the event
    /// loop was busy elsewhere (drawing a frame, say).
    static constexpr std::chrono::milliseconds ListenLag{5};
    /// A pause at least this long measures the sender's own pace: what came
    /// in it, against its length, is then within a few percent of it even
    /// in 62-byte pieces.
    static constexpr std::chrono::milliseconds PaceSpan{150};
    /// The margin on the pace measured: a sender's clock does not move more
    /// than this between frames.
    static constexpr double PaceMargin = 0.01;

    /// How long the port may be left unwatched after a read, counted from
    /// the read; zero to watch it on. The end of a pause it gave is told
    /// through Resumed() before the next read is.
    /// @param decoder the decoder's state once it has taken the read
    /// @param got how many bytes the read gave
    /// @param at when the read was made
    /// @param baud the line's speed in bits a second (8N1: ten bits a byte)
    std::chrono::milliseconds After(const DecoderState& decoder, std::size_t got,
                                    Clock::time_point at, int baud);

    /// Tells when the port was watched again after a pause that After() gave.
    void Resumed(Clock::time_point at);

    /// Forgets the sender: for a line taken afresh, whose sender is not known.
    void Reset() { *this = ListenSchedule(); }

  private:
    bool anyRead_ = false;
    Clock::time_point lastRead_{};
    Clock::time_point watchedSince_{}; ///< since then a read follows each arrival at once
    Clock::duration unwatched_{};      ///< how long the port went unwatched since the last read
    double credit_ = LargestPiece;     ///< bytes the line could have brought beyond those read
    std::size_t pacedBytes_ = 0;       ///< bytes that came at pace since the last burst
    Clock::time_point pacedFrom_{};    ///< the first read of those
    std::size_t firstPaced_ = 0;       ///< what that read brought, which may have waited
    double piece_ = 0;                 ///< the largest piece seen lately while watching
    /// The sender's pace in bytes a second, measured over its last long
    /// pauses, newest at nextPace_; zero where none was measured since the
    /// last burst. The fastest of them times the pauses, so that the last
    /// one in a frame ends just before its end rather than as early as a
    /// sender at the line's fastest would need: fewer reads of single pieces.
    std::array<double, 3> paces_{};
    std::size_t nextPace_ = 0;
};

/// What is left of a pause that After() gave for a read made at readAt, cut
/// to the millisecond below: the pause is timed from the read, as decoding
/// and drawing took some of it, and never ends later than it was given.
std::chrono::milliseconds PauseLeft(ListenSchedule::Clock::time_point readAt,
                                    std::chrono::milliseconds pause,
                                    ListenSchedule::Clock::time_point now);

/// How many bytes the frame being collected still lacks, its end marker
/// included; 0 while no frame is being collected.
std::size_t FrameBytesLeft(const DecoderState& decoder);
