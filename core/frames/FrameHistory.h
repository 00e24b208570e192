#pragma once
// The frames that went by, kept so a person can stop and step back to one:
// a ring of the last frames with the time each ended and its period, the
// oldest dropped at the bound. No toolkit here: the inspector, playback and
// export read the same ring.

#include "core/decode/FrameBuf.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

/// The 96 x 72 pixel values of one frame, as FrameBuf held them when it
/// ended: row r, column c (FrameBuf's own indices) at r * FrameWidth + c.
using FramePicture = std::array<std::uint8_t, FramePixels>;

/// FrameBuf's frame part, packed.
FramePicture PictureOf(const FrameBufType& frameBuf);

/// One frame that ended, as it was shown.
struct KeptFrame {
    std::uint64_t Number = 0;     ///< 1 for the first frame kept since the start, never reused
    FramePicture Pixels{};        ///< what the frame showed
    double EndedAt = 0;           ///< the decoder's clock (seconds) when its end marker came
    std::int64_t WallMs = 0;      ///< wall-clock time it ended, ms since the Unix epoch
    std::optional<double> Period; ///< seconds since the previous frame's start, if one came
    std::uint64_t PixelsSent = 0; ///< pixel bytes between its markers (6912 whole)
};

/// The last frames, oldest first, at most Bound() of them.
class FrameHistory {
  public:
    static constexpr std::size_t DefaultBound = 1000;
    explicit FrameHistory(std::size_t bound = DefaultBound);

    /// Keeps a frame that just ended; drops the oldest when full. Returns the kept frame.
    const KeptFrame& Keep(const FramePicture& pixels, double endedAt, std::int64_t wallMs,
                          std::optional<double> period, std::uint64_t pixelsSent);
    std::size_t Size() const;
    bool Empty() const;
    /// 0 is the oldest kept, Size() - 1 the newest.
    const KeptFrame& At(std::size_t index) const;
    const KeptFrame& Newest() const;
    /// Where the frame of that number is now, if it is still kept.
    std::optional<std::size_t> IndexOf(std::uint64_t number) const;
    std::size_t Bound() const;
    /// A smaller bound drops the oldest at once; at least 1.
    void SetBound(std::size_t bound);
    /// Frames kept since the start, dropped ones included.
    std::uint64_t KeptSoFar() const;
    void Clear();

  private:
    std::deque<KeptFrame> frames_;
    std::size_t bound_;
    std::uint64_t keptSoFar_ = 0;
};
