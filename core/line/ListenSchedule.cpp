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
    // And over any run of reads the line brings no more than its speed
    // allows, and a piece that was on its way: credit left from earlier
    // reads counts only up to a piece.
    credit_ = std::min<double>(credit_, LargestPiece) + maxRate * Seconds(at - lastRead_) - bytes;
    burst |= credit_ < 0;
    if (burst) {
        credit_ = 0;
        pacedBytes_ = 0;
    } else {
        pacedBytes_ += got;
    }
    if (!burst && unwatched_ == Clock::duration::zero() && got > 0)
        piece_ = std::min<double>(std::max(static_cast<double>(got), piece_ * 0.875), LargestPiece);
    anyRead_ = true;
    lastRead_ = at;
    watchedSince_ = at;
    unwatched_ = {};

    if (burst || pacedBytes_ < TrustBytes) return {};
    const std::size_t left = FrameBytesLeft(decoder);
    // A piece may already be on its way, held in an adapter, and the
    // sender may run fast: the end can come no sooner than this.
    const double soonest = (static_cast<double>(left) - piece_) / maxRate -
                           std::chrono::duration<double>(Lead).count();
    if (soonest < std::chrono::duration<double>(MinPause).count()) return {};
    return std::min(MaxPause, std::chrono::milliseconds(static_cast<long>(soonest * 1000)));
}

void ListenSchedule::Resumed(Clock::time_point at) {
    unwatched_ = at - lastRead_;
    watchedSince_ = at;
}
