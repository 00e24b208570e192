#pragma once
// Which of the kept frames an export takes, and how long each stood on
// screen when it came.

#include "core/frames/FrameHistory.h"

#include <cstdint>
#include <vector>

struct ExportRange {
    enum class Span {
        All,         ///< every frame kept
        Numbers,     ///< from frame number First to Last, both included
        LastSeconds, ///< those that ended in the last Seconds before the newest ended
    };
    Span Taken = Span::All;
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    double Seconds = 0;
};

/// Copies of the chosen frames, oldest first: the history may change while
/// they are written. None when the range holds no kept frame.
std::vector<KeptFrame> ChosenFrames(const FrameHistory& history, const ExportRange& range);

/// How long each frame stood on screen: until the next one came (the next
/// one's period, or the time between their ends where it has none); the
/// last one its own period. 0 where neither is known.
std::vector<double> TimesShown(const std::vector<KeptFrame>& frames);
