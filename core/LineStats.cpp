/*
 * Turns the decoder's events into running totals. CountFrom hooks the counting methods onto the
 * outputs, the decoder calls them as it consumes chunks, and StatsSentence words the result.
 * Received is not among those events, so whoever reads the line has to call it.
 */
#include "core/LineStats.h"

#include "core/FrameBuf.h"

void LineStats::Received(std::size_t bytes) {
    BytesReceived += bytes;
}

void LineStats::Started() {
    inFrame_ = true;
}

void LineStats::Ended(std::uint64_t pixels) {
    inFrame_ = false;
    // Just one of the three counters moves per frame: 6911 pixels count as short, 6913 as long.
    if (pixels == FramePixels)
        ++Whole;
    else if (pixels < FramePixels)
        ++Short;
    else
        ++Long;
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

std::string StatsSentence(const LineStats& stats) {
    const auto n = [](std::uint64_t count) { return std::to_string(count); };
    return n(stats.BytesReceived) + " bytes, " + n(stats.Whole) +
           (stats.Whole == 1 ? " whole frame, " : " whole frames, ") + n(stats.Short) + " short, " +
           n(stats.Long) + " long, " + n(stats.Cut) + " cut, " + n(stats.BytesOutside) +
           " bytes outside frames";
}
