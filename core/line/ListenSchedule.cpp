#include "core/line/ListenSchedule.h"

#include <algorithm>

namespace {

double Seconds(ListenSchedule::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

std::size_t FrameBytesLeft(const DecoderState& decoder) {
    if (!decoder.InFrame) return 0;
    // The last line's first pixel and the end marker after the last pixel
    // are both awaited at row 0, column 95 (the row stays at 0 once the
    // rows run out): there, the end may be next.
    if (decoder.PixelRow == 0 && decoder.PixelCol == FrameWidth - 1) return 1;
    return static_cast<std::size_t>(decoder.PixelRow) * FrameWidth +
           static_cast<std::size_t>(decoder.PixelCol) + 1 + 1;
}

std::chrono::milliseconds PauseLeft(ListenSchedule::Clock::time_point readAt,
                                    std::chrono::milliseconds pause,
                                    ListenSchedule::Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(readAt + pause - now);
}

std::chrono::milliseconds ListenSchedule::After(const DecoderState& decoder, std::size_t got,
                                                Clock::time_point at, int baud) {
    const double maxRate = baud / 10.0 * (1 + Drift); // bytes a second, at the fastest
    const double bytes = static_cast<double>(got);
    if (!anyRead_) lastRead_ = watchedSince_ = at; // the port was watched from the start
    // A read of a watched port follows the first byte at once, so it holds
    // what came in one piece, and what came while the event loop was busy;
    // after a pause, all the line can have brought meanwhile.
    const Clock::duration window =
        unwatched_ + std::min<Clock::duration>(at - watchedSince_, ListenLag);
    bool burst = bytes > LargestPiece + maxRate * Seconds(window);
    // All that came during a pause waited for this read: its bytes over
    // the time since the read before are the sender's own pace.
    const Clock::duration span = at - lastRead_;
    const bool measured = anyRead_ && unwatched_ >= PaceSpan && span > Clock::duration::zero();
    // And over any run of reads the line brings no more than its speed
    // allows, and a piece that was on its way: credit left from earlier
    // reads counts only up to a piece.
    credit_ = std::min<double>(credit_, LargestPiece) + maxRate * Seconds(at - lastRead_) - bytes;
    burst |= credit_ < 0;
    if (burst) {
        credit_ = 0;
        pacedBytes_ = 0;
        paces_.fill(0);
    } else {
        if (pacedBytes_ == 0) {
            pacedFrom_ = at;
            firstPaced_ = got;
        }
        pacedBytes_ += got;
        if (measured) {
            paces_[nextPace_] = bytes / Seconds(span);
            nextPace_ = (nextPace_ + 1) % paces_.size();
        }
    }
    if (!burst && unwatched_ == Clock::duration::zero() && got > 0)
        piece_ = std::min<double>(std::max(static_cast<double>(got), piece_ * 0.875), LargestPiece);
    anyRead_ = true;
    lastRead_ = at;
    watchedSince_ = at;
    unwatched_ = {};

    // The port is left alone only once a few pieces came at no more than
    // twice the line's pace, since the last burst or since the line was
    // taken: a sender faster than that is caught by the credit soon after,
    // and a pause lasts no longer than the line at its fastest needs for
    // the frame's rest, so a sender wrongly trusted costs one late frame.
    if (burst || pacedBytes_ < firstPaced_ + PaceEvidence || at <= pacedFrom_ ||
        static_cast<double>(pacedBytes_ - firstPaced_) / Seconds(at - pacedFrom_) > 2 * maxRate)
        return {};
    const std::size_t left = FrameBytesLeft(decoder);
    // A piece may already be on its way, held in an adapter, and the
    // sender may run fast: the end can come no sooner than this. Once its
    // pace is measured, it runs no faster than that.
    const double pace = *std::max_element(paces_.begin(), paces_.end());
    const double rate = pace > 0 ? std::min(maxRate, pace * (1 + PaceMargin)) : maxRate;
    // The pause ends no later than that, cut to the millisecond below, so
    // about a piece before the end: ending it earlier still, for the
    // timer's delay, only added reads of single pieces.
    const double soonest = (static_cast<double>(left) - piece_) / rate;
    if (soonest < std::chrono::duration<double>(MinPause).count()) return {};
    return std::min(MaxPause, std::chrono::milliseconds(static_cast<long>(soonest * 1000)));
}

void ListenSchedule::Resumed(Clock::time_point at) {
    unwatched_ = at - lastRead_;
    watchedSince_ = at;
}
