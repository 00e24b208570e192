#include "core/LineStats.h"

#include "core/FrameBuf.h"

#include <cstring>

namespace {

const std::uint8_t* Find(std::span<const std::uint8_t> bytes, std::uint8_t value) {
    return static_cast<const std::uint8_t*>(std::memchr(bytes.data(), value, bytes.size()));
}

} // namespace

void LineStats::Count(std::span<const std::uint8_t> chunk) {
    BytesReceived += chunk.size();
    while (!chunk.empty()) {
        if (!inFrame_) {
            const std::uint8_t* start = Find(chunk, FrameStart);
            if (!start) {
                BytesOutside += chunk.size();
                return;
            }
            BytesOutside += static_cast<std::uint64_t>(start - chunk.data());
            chunk = chunk.subspan(start - chunk.data() + 1);
            inFrame_ = true;
            pixels_ = 0;
        }
        const std::uint8_t* end = Find(chunk, FrameEnd);
        if (!end) {
            pixels_ += chunk.size();
            return;
        }
        pixels_ += static_cast<std::uint64_t>(end - chunk.data());
        chunk = chunk.subspan(end - chunk.data() + 1);
        inFrame_ = false;
        if (pixels_ == FramePixels)
            ++Whole;
        else if (pixels_ < FramePixels)
            ++Short;
        else
            ++Long;
    }
}

void LineStats::LineCut() {
    if (inFrame_) ++Cut;
    inFrame_ = false;
    pixels_ = 0;
}

std::string StatsSentence(const LineStats& stats) {
    const auto n = [](std::uint64_t count) { return std::to_string(count); };
    return n(stats.BytesReceived) + " bytes, " + n(stats.Whole) +
           (stats.Whole == 1 ? " whole frame, " : " whole frames, ") + n(stats.Short) + " short, " +
           n(stats.Long) + " long, " + n(stats.Cut) + " cut, " + n(stats.BytesOutside) +
           " bytes outside frames";
}
