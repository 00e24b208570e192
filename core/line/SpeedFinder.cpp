/*
 * Runs a state machine whose state outlives each Read(), so a frame may span several reads;
 * ListenTime() gives the time limit for one speed, and FittingSpeed() compares the judges
 * afterwards.
 */
#include "core/line/SpeedFinder.h"

void SpeedJudge::Read(std::span<const std::uint8_t> bytes) {
    bytes_ += bytes.size();
    for (const std::uint8_t byte : bytes) {
        if (endSeen_) ++sinceEnd_;
        if (byte == FrameEnd) {
            endSeen_ = true;
            // One outside a frame closes nothing: a byte skipped, as the decoder skips it.
            if (!inFrame_) continue;
            inFrame_ = false;
            // An end marker after too few or too many pixels sets the row back to 0, while
            // longest_ keeps the best row so far.
            row_ = pixels_ == FramePixels ? row_ + 1 : 0;
            if (row_ > longest_) longest_ = row_;
        } else if (inFrame_) {
            ++pixels_;
        } else if (byte == FrameStart) {
            inFrame_ = true;
            pixels_ = 0;
        }
    }
}

std::optional<int> FittingSpeed(const std::vector<SpeedTried>& tried) {
    const SpeedTried* best = nullptr;
    // The comparison is strict, so of two equal rows the speed tried first wins.
    for (const SpeedTried& one : tried)
        if (one.Judge.Fits() && (!best || one.Judge.LongestRow() > best->Judge.LongestRow()))
            best = &one;
    if (!best) return std::nullopt;
    return best->Baud;
}

std::chrono::milliseconds ListenTime(int baud) {
    // Ten bits a byte on an 8N1 line.
    const double seconds =
        double((SpeedJudge::FittingRow + 1) * SpeedJudge::FrameBytes) * 10 / (baud > 0 ? baud : 1);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000) + 300);
}
