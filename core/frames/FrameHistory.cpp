/*
 * Keeps the newest frames up to a bound, oldest first. Keep numbers them in one unbroken run, and
 * frames leave only from the front or all at once, so IndexOf can turn a number into a place for
 * At by arithmetic alone.
 */
#include "core/frames/FrameHistory.h"

#include <algorithm>
#include <stdexcept>

FramePicture PictureOf(const FrameBufType& frameBuf) {
    FramePicture picture;
    for (int row = 0; row < FrameHeight; ++row)
        for (int col = 0; col < FrameWidth; ++col)
            picture[row * FrameWidth + col] = frameBuf(row, col);
    return picture;
}

// A bound of 0 becomes 1, so a full ring has an oldest frame for Keep to recycle.
FrameHistory::FrameHistory(std::size_t bound) : bound_(std::max<std::size_t>(bound, 1)) {}

const KeptFrame& FrameHistory::Keep(const FramePicture& pixels, double endedAt, std::int64_t wallMs,
                                    std::optional<double> period, std::uint64_t pixelsSent) {
    if (frames_.size() >= bound_) {
        // The oldest's memory is taken over rather than given back and asked
        // for again: a full ring keeps a frame without allocating.
        KeptFrame recycled = std::move(frames_.front());
        frames_.pop_front();
        frames_.push_back(std::move(recycled));
    } else {
        frames_.emplace_back();
    }
    // A recycled entry may still hold the dropped frame's values, so every field has to be set
    // anew.
    KeptFrame& kept = frames_.back();
    kept.Number = ++keptSoFar_;
    kept.Pixels = pixels;
    kept.EndedAt = endedAt;
    kept.WallMs = wallMs;
    kept.Period = period;
    kept.PixelsSent = pixelsSent;
    return kept;
}

std::size_t FrameHistory::Size() const {
    return frames_.size();
}

bool FrameHistory::Empty() const {
    return frames_.empty();
}

const KeptFrame& FrameHistory::At(std::size_t index) const {
    if (index >= frames_.size())
        throw std::out_of_range("no kept frame at index " + std::to_string(index) + " of " +
                                std::to_string(frames_.size()));
    return frames_[index];
}

const KeptFrame& FrameHistory::Newest() const {
    if (frames_.empty()) throw std::out_of_range("no frame kept yet");
    return frames_.back();
}

// With frames 5 to 8 kept, 7 gives index 2, while 4 and 9 give none.
std::optional<std::size_t> FrameHistory::IndexOf(std::uint64_t number) const {
    // Numbers run on by one from the oldest kept, so the place is a subtraction.
    if (frames_.empty() || number < frames_.front().Number || number > frames_.back().Number)
        return std::nullopt;
    return static_cast<std::size_t>(number - frames_.front().Number);
}

std::size_t FrameHistory::Bound() const {
    return bound_;
}

void FrameHistory::SetBound(std::size_t bound) {
    bound_ = std::max<std::size_t>(bound, 1);
    while (frames_.size() > bound_)
        frames_.pop_front();
    // This may move the frames, so references from Keep, At or Newest do not outlast it.
    frames_.shrink_to_fit();
}

std::uint64_t FrameHistory::KeptSoFar() const {
    return keptSoFar_;
}

// The count stays: cleared after frame 8, the next is 9, and no number is used twice.
void FrameHistory::Clear() {
    frames_.clear();
}
