#pragma once
// The bytes the simulated camera sends, frame after frame, with the line
// faults it was asked to play: drawn pictures, or a recording played back.

#include "core/decode/FrameBuf.h"
#include "tools/sim/LineFaults.h"
#include "tools/sim/SimOptions.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

/// Makes the stream of SimOptions' pattern (or recording), faults and seed
/// one frame at a time; the pace and the target are not its business. Two
/// streams made with the same options are the same byte for byte.
class FrameStream {
  public:
    /// Plays options.Recording when it holds bytes, which must then outlive
    /// the stream; draws options.Pattern otherwise.
    explicit FrameStream(const SimOptions& options);

    /// Appends the next frame to out: the stray bytes before it (when the
    /// noise fault strikes), its start marker, pixels and end marker, less or
    /// more of them as the faults decide, with bits flipped at the flip rate.
    /// A recording's frame is the one NextRecordedFrame finds, so a clean
    /// replay appends the recording's bytes unchanged. Returns false, and
    /// appends nothing, once a recording is played out without options.Loop;
    /// drawn frames never run out.
    bool AppendNextFrame(std::vector<std::uint8_t>& out);

    /// Where in the recording the next frame begins; 0 for drawn frames.
    std::size_t RecordingOffset() const { return recordingOffset_; }

    /// Frames appended so far; also the number of the next one.
    std::uint64_t FramesMade() const { return frameNumber_; }

  private:
    SimPattern pattern_;
    LineFaults faults_;
    std::span<const std::uint8_t> recording_;
    bool loop_ = false;
    std::size_t recordingOffset_ = 0; ///< where the recording's next frame begins
    std::uint64_t frameNumber_ = 0;
    std::array<std::uint8_t, FramePixels> pixels_{};
};

/// The first frames frames of the stream that the simulator with these
/// options sends (options.Frames, the pace and the target do not matter),
/// fewer when a recording runs out first.
std::vector<std::uint8_t> MakeStream(const SimOptions& options, std::uint64_t frames);
