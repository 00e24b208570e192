#pragma once
// The line faults the simulator plays on a frame, whether it drew the frame
// or found it in a recording.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

/// Chances of the line faults the simulator plays, each from 0 to 1. All are
/// per frame except Flip, which is per byte sent.
struct FaultRates {
    double DropStart = 0; ///< the frame's start marker is left out
    double DropEnd = 0;   ///< the frame's end marker is left out
    double Noise = 0;     ///< 1..32 stray bytes, never a marker, come before the frame
    double Short = 0;     ///< the frame carries 0..6911 pixel bytes
    double Long = 0;      ///< the frame carries 1..960 surplus pixel bytes (never when short)
    double Flip = 0;      ///< one bit of a byte (marker, pixel or noise) is inverted
};

/// One frame as the viewer's decoder meets it: the bytes it skips while
/// searching, the start marker (absent when the frame has none), the pixel
/// bytes and the end marker (absent at a recording's cut-off end).
struct FrameParts {
    std::span<const std::uint8_t> Before;
    bool Start = true;
    std::span<const std::uint8_t> Pixels;
    bool End = true;
};

/// Plays FaultRates on frame after frame; the same rates and seed give the
/// same faults on the same frames.
class LineFaults {
  public:
    LineFaults(const FaultRates& rates, std::uint64_t seed);

    /// Appends the frame to out with the faults that strike it: stray bytes
    /// first (noise), a marker left out, the pixels cut short or followed by
    /// surplus ones, and bits flipped across all it appended. A fault finds
    /// nothing to do where the frame lacks its part (no start to drop, no
    /// pixels to cut short); with every rate 0 the frame goes out unchanged.
    void AppendFrame(const FrameParts& frame, std::vector<std::uint8_t>& out);

  private:
    bool Strikes(double rate);
    std::uint64_t NextFlipGap();
    void FlipBits(std::span<std::uint8_t> bytes);

    FaultRates rates_;
    std::mt19937_64 faultRng_;
    /// Flips draw from their own generator, so that a stream with flips is
    /// the same stream without them, bits apart.
    std::mt19937_64 flipRng_;
    std::uint64_t bytesToNextFlip_ = 0; ///< clean bytes before the next flipped one
};
