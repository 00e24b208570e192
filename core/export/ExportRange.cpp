/*
 * Picks frames from the history by number or by age, keeping their order, and derives display
 * times from neighbouring entries of the list it is given.
 */
#include "core/export/ExportRange.h"

#include <cmath>

std::vector<KeptFrame> ChosenFrames(const FrameHistory& history, const ExportRange& range) {
    std::vector<KeptFrame> chosen;
    if (history.Empty()) return chosen;
    const double newestEnd = history.Newest().EndedAt;
    for (std::size_t i = 0; i < history.Size(); ++i) {
        const KeptFrame& frame = history.At(i);
        switch (range.Taken) {
        case ExportRange::Span::All:
            break;
        case ExportRange::Span::Numbers:
            if (frame.Number < range.First || frame.Number > range.Last) continue;
            break;
        case ExportRange::Span::LastSeconds:
            // Age counts back from the newest frame's end, not from now: with that end at 100 and
            // Seconds 5, frames from 95 on stay. The negated test also drops frames when Seconds
            // is NaN.
            if (!(frame.EndedAt >= newestEnd - range.Seconds)) continue;
            break;
        }
        chosen.push_back(frame);
    }
    return chosen;
}

std::vector<double> TimesShown(const std::vector<KeptFrame>& frames) {
    std::vector<double> times(frames.size(), 0.0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i + 1 < frames.size()) {
            const KeptFrame& next = frames[i + 1];
            times[i] = next.Period ? *next.Period : next.EndedAt - frames[i].EndedAt;
        } else if (frames[i].Period) {
            times[i] = *frames[i].Period;
        }
        // A negative or non-finite gap becomes 0.
        if (!std::isfinite(times[i]) || times[i] < 0) times[i] = 0;
    }
    return times;
}
