#pragma once
// The bytes the simulated camera sends, frame after frame, with the line
// faults it was asked to play.

#include "common/FrameBuf.h"
#include "tools/sim/SimOptions.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

/// Makes the stream of SimOptions' pattern, faults and seed one frame at a
/// time; the pace and the target are not its business. Two streams made
/// with the same options are the same byte for byte.
class FrameStream {
  public:
    explicit FrameStream(const SimOptions& options);

    /// Appends the next frame to out: the stray bytes before it (when the
    /// noise fault strikes), its start marker, pixels and end marker, less or
    /// more of them as the faults decide, with bits flipped at the flip rate.
    void AppendNextFrame(std::vector<std::uint8_t>& out);

    /// Frames appended so far; also the number of the next one.
    std::uint64_t FramesMade() const { return frameNumber_; }

  private:
    bool Strikes(double rate);
    std::uint64_t NextFlipGap();
    void FlipBits(std::span<std::uint8_t> bytes);

    SimPattern pattern_;
    FaultRates faults_;
    std::mt19937_64 faultRng_;
    /// Flips draw from their own generator, so that a stream with flips is
    /// the same stream without them, bits apart.
    std::mt19937_64 flipRng_;
    std::uint64_t bytesToNextFlip_ = 0; ///< clean bytes before the next flipped one
    std::uint64_t frameNumber_ = 0;
    std::array<std::uint8_t, FramePixels> pixels_{};
};

/// The first frames frames of the stream that the simulator with these
/// options sends (options.Frames, the pace and the target do not matter).
std::vector<std::uint8_t> MakeStream(const SimOptions& options, std::uint64_t frames);
