#pragma once
// Whether the bytes a line brought at one speed hold the camera's frames:
// how serialcam tells the line's speed when bytes come but no pictures,
// from what it reads alone, never writing to the line.

#include "core/decode/FrameBuf.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Judges the bytes read at one speed, read by read however they were cut.
/// A whole frame is a 253, FramePixels bytes none of them a 255, and a 255:
/// what the decoder makes a picture of. At a wrong speed the bytes read are
/// not those sent, and whole frames back to back do not appear by chance.
class SpeedJudge {
  public:
    /// Whole frames back to back that make a speed fit.
    static constexpr int FittingRow = 2;
    /// A frame's bytes on the line, its markers included.
    static constexpr std::uint64_t FrameBytes = FramePixels + 2;
    /// Enough bytes after the first end marker for FittingRow whole frames
    /// however the first was cut into, and a frame's worth more: a speed
    /// that brought this many without fitting does not. Counted from an end
    /// marker, and with that frame more, because what a port held from
    /// before its speed changed comes first and may open a frame that
    /// swallows the first true one.
    static constexpr std::uint64_t EnoughBytes = (FittingRow + 2) * FrameBytes;

    /// Takes the next bytes read.
    void Read(std::span<const std::uint8_t> bytes);

    /// The most whole frames seen back to back.
    int LongestRow() const { return longest_; }
    /// Whether the bytes read hold FittingRow whole frames back to back.
    bool Fits() const { return longest_ >= FittingRow; }
    /// Whether more bytes could change the verdict no more.
    bool Decided() const { return Fits() || sinceEnd_ >= EnoughBytes; }
    std::uint64_t Bytes() const { return bytes_; }

  private:
    bool inFrame_ = false;
    int pixels_ = 0; ///< inside a frame, its pixels so far
    int row_ = 0;    ///< whole frames back to back up to the last end
    int longest_ = 0;
    std::uint64_t bytes_ = 0;
    bool endSeen_ = false;
    std::uint64_t sinceEnd_ = 0; ///< bytes after the first end marker
};

/// What was read at one speed.
struct SpeedTried {
    int Baud = 0;
    SpeedJudge Judge;
};

/// The speed whose bytes held the longest row of whole frames, if any fits.
std::optional<int> FittingSpeed(const std::vector<SpeedTried>& tried);

/// The longest a speed is listened to: the time the line takes at baud to
/// bring FittingRow whole frames and the part of one before them (what the
/// port held from before comes at once), and a little for the port's
/// turn-around. Most speeds are decided sooner, by the bytes
/// (SpeedJudge::Decided).
std::chrono::milliseconds ListenTime(int baud);
