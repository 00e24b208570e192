#include "line/LineWatch.h"

#include "core/decode/FrameBuf.h"

#include <algorithm>

namespace {

/// Bytes of one frame on the line: the pixels and both markers.
constexpr long long FrameBytes = FramePixels + 2;

} // namespace

LineWatch::LineWatch(std::chrono::milliseconds quiet, QObject* parent)
    : QObject(parent), quiet_(quiet) {
    timer_.setObjectName("line watch");
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LineWatch::Judge);
}

void LineWatch::Opened(int baud) {
    watching_ = true;
    // 8N1: ten bits a byte.
    frameTime_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(FrameBytes * 10.0 / std::max(baud, 1)));
    const Clock::time_point now = Clock::now();
    // Said even when the state stays: the line it stands for is another.
    state_ = State::Pictures;
    saidAt_ = lastByte_ = now;
    frameAt_.reset();
    firstByte_.reset();
    periods_.fill(Clock::duration::zero());
    longPause_ = Clock::duration::zero();
    emit Changed(state_);
    Judge();
}

void LineWatch::Read(std::size_t bytes, bool wholeFrame) {
    if (bytes == 0 || !watching_) return;
    const Clock::time_point now = Clock::now();
    lastByte_ = now;
    if (wholeFrame) {
        if (frameAt_) Learn(now - *frameAt_);
        frameAt_ = now;
        firstByte_.reset();
        Set(State::Pictures, now);
        timer_.start(
            std::chrono::ceil<std::chrono::milliseconds>(std::min(SilenceWait(), PictureWait())));
        return;
    }
    if (firstByte_) return;
    // Bytes after a frame or a silence: a picture is due from them within
    // the wait. After a silence the verdict stands until one is made or
    // the wait is over, so junk never passes for pictures.
    firstByte_ = now;
    if (!timer_.isActive()) Judge();
}

void LineWatch::Stopped() {
    watching_ = false;
    timer_.stop();
}

void LineWatch::Learn(Clock::duration period) {
    // A pause a little longer than the wait was the camera's own pace, and
    // is learnt. A longer one was an outage, unless the next pause is as
    // long again: a camera slower than any wait keeps its pace, an outage
    // comes once.
    const bool paced = period <= 2 * SilenceWait();
    const bool again = longPause_ > Clock::duration::zero() && period * 2 >= longPause_ * 3 / 2 &&
                       period * 2 <= longPause_ * 3;
    if (!paced && !again) {
        longPause_ = period;
        return;
    }
    longPause_ = Clock::duration::zero();
    periods_[next_] = period;
    next_ = (next_ + 1) % periods_.size();
}

LineWatch::Clock::duration LineWatch::LongestPeriod() const {
    return *std::max_element(periods_.begin(), periods_.end());
}

LineWatch::Clock::duration LineWatch::PictureWait() const {
    // A line opened inside a frame brings the rest of it before a whole
    // one: two frames' time, and a margin.
    const Clock::duration wait =
        std::max({quiet_, 5 * frameTime_ / 2, PeriodsWaited * LongestPeriod()});
    return std::min<Clock::duration>(wait, LongestWait);
}

LineWatch::Clock::duration LineWatch::SilenceWait() const {
    if (!frameAt_) return quiet_;
    const Clock::duration period = LongestPeriod();
    // One frame tells that a camera is there, but not how often it sends.
    if (period == Clock::duration::zero())
        return std::min<Clock::duration>(2 * quiet_, LongestWait);
    // The camera is silent between frames for what its period leaves
    // beyond the frame's own time on the line.
    const Clock::duration wait = std::max(quiet_, PeriodsWaited * (period - frameTime_));
    return std::min<Clock::duration>(wait, LongestWait);
}

void LineWatch::Judge() {
    if (!watching_) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point silentAt = lastByte_ + SilenceWait();
    std::optional<Clock::time_point> noPicturesAt;
    if (firstByte_) noPicturesAt = *firstByte_ + PictureWait();
    // Bytes that stopped coming are no sign of a wrong speed: a frame cut
    // by a camera switched off is followed by the silence.
    const bool stillComing = now - lastByte_ < SilenceWait() / 2;
    State verdict = state_;
    if (now >= silentAt)
        verdict = State::Silent;
    else if (noPicturesAt && now >= *noPicturesAt && stillComing)
        verdict = State::NoPictures;

    const Clock::time_point freeAt = saidAt_ + ShortestVerdict;
    Clock::time_point due = silentAt;
    if (verdict != state_ && now < freeAt) {
        due = freeAt; // what was said last stands a little longer
    } else {
        Set(verdict, now);
        if (now >= silentAt) {
            // Bytes after the silence are judged afresh, from the first of them.
            firstByte_.reset();
            timer_.stop();
            return;
        }
        if (noPicturesAt && *noPicturesAt > now) due = std::min(due, *noPicturesAt);
    }
    timer_.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(due - now),
                          std::chrono::milliseconds(1)));
}

void LineWatch::Set(State state, Clock::time_point now) {
    if (state == state_) return;
    state_ = state;
    saidAt_ = now;
    emit Changed(state);
}
