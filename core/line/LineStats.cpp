#include "core/line/LineStats.h"

#include "core/decode/FrameBuf.h"

#include <algorithm>

namespace {

/// Arrivals closer together than this share a mark: a read's worth of
/// bytes at any speed, far less than the time between two frames.
constexpr double MarkWidth = 0.05;

} // namespace

void RecentRate::Add(double time, std::uint64_t amount) {
    // A mark takes arrivals for MarkWidth from its first: a steady flow still makes new ones.
    if (!marks_.empty() && time - marks_.back().First < MarkWidth) {
        Mark& last = marks_.back();
        last.Time = time;
        last.Amount += amount;
        ++last.Arrivals;
    } else {
        marks_.push_back({time, time, amount, 1});
    }
    while (marks_.size() > 2 && marks_.front().Time < time - Span)
        marks_.pop_front();
}

std::optional<double> RecentRate::PerSecond(double now) const {
    if (marks_.size() < 2) return std::nullopt;
    // The first mark is where the time starts: what it brought came before.
    std::size_t from = 0;
    while (from + 2 < marks_.size() && marks_[from].Time < now - Span)
        ++from;
    const Mark& last = marks_.back();
    const double span = last.Time - marks_[from].Time;
    if (span <= 0) return std::nullopt;
    std::uint64_t amount = 0, arrivals = 0;
    for (std::size_t i = from + 1; i < marks_.size(); ++i) {
        amount += marks_[i].Amount;
        arrivals += marks_[i].Arrivals;
    }
    // Quiet for longer than the usual gap between arrivals: the flow has
    // slowed or stopped, and the time since counts against it.
    const double usualGap = span / static_cast<double>(arrivals);
    const double overdue = std::max(0.0, now - last.Time - usualGap);
    return static_cast<double>(amount) / (span + overdue);
}

void LineStats::Received(std::size_t bytes) {
    BytesReceived += bytes;
    if (bytes > 0) bytes_.Add(clock_(), bytes);
}

void LineStats::Started() {
    inFrame_ = true;
}

void LineStats::Ended(std::uint64_t pixels) {
    inFrame_ = false;
    if (pixels == FramePixels) {
        ++Whole;
    } else if (pixels < FramePixels) {
        ++Short;
        LastShortPixels = pixels;
    } else {
        ++Long;
        LastLongPixels = pixels;
    }
    frames_.Add(clock_(), 1);
}

void LineStats::FrameCut() {
    inFrame_ = false;
    ++Cut;
}

void LineStats::Skipped(std::size_t bytes) {
    BytesOutside += bytes;
}

void LineStats::CountFrom(DecoderOutputs& outputs) {
    outputs.FrameStarted = [this] { Started(); };
    outputs.FrameEnded = [this](std::uint64_t pixels) { Ended(pixels); };
    outputs.FrameCut = [this] { FrameCut(); };
    outputs.BytesSkipped = [this](std::size_t bytes) { Skipped(bytes); };
}

void LineStats::TimeBy(std::function<double()> clock) {
    clock_ = std::move(clock);
    start_ = clock_();
}

void LineStats::Restart() {
    std::function<double()> clock = std::move(clock_);
    *this = LineStats();
    TimeBy(std::move(clock));
}

double LineStats::Since() const {
    return clock_() - start_;
}

std::optional<double> LineStats::BytesPerSecond(int baud) const {
    std::optional<double> rate = bytes_.PerSecond(clock_());
    if (rate && baud > 0) rate = std::min(*rate, baud / 10.0);
    return rate;
}

std::optional<double> LineStats::FramesPerSecond() const {
    return frames_.PerSecond(clock_());
}

std::string StatsSentence(const LineStats& stats) {
    const auto n = [](std::uint64_t count) { return std::to_string(count); };
    return n(stats.BytesReceived) + " bytes, " + n(stats.Whole) +
           (stats.Whole == 1 ? " whole frame, " : " whole frames, ") + n(stats.Short) + " short, " +
           n(stats.Long) + " long, " + n(stats.Cut) + " cut, " + n(stats.BytesOutside) +
           " bytes outside frames";
}

std::string FrameSizeSentence(std::uint64_t pixels) {
    return std::to_string(pixels) + (pixels == 1 ? " pixel" : " pixels") +
           " between markers, expected " + std::to_string(FramePixels);
}
