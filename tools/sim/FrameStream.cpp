/*
 * Makes the simulated camera's bytes frame by frame: each frame is drawn, or cut from the
 * recording, and then goes through the fault player, which appends it to the caller's buffer.
 */
#include "tools/sim/FrameStream.h"

#include "tools/sim/Recording.h"

FrameStream::FrameStream(const SimOptions& options)
    : pattern_(options.Pattern), faults_(options.Faults, options.Seed),
      recording_(options.Recording), loop_(options.Loop) {}

bool FrameStream::AppendNextFrame(std::vector<std::uint8_t>& out) {
    FrameParts frame;
    if (recording_.empty()) {
        DrawPattern(pattern_, frameNumber_, pixels_);
        // Only a view of the member array, so the picture must stay untouched until AppendFrame
        // has copied it.
        frame.Pixels = pixels_;
    } else {
        // NextRecordedFrame needs a byte to start from, so the end is handled first.
        if (recordingOffset_ == recording_.size()) {
            if (!loop_) return false;
            recordingOffset_ = 0;
        }
        frame = NextRecordedFrame(recording_, recordingOffset_);
    }
    faults_.AppendFrame(frame, out);
    ++frameNumber_;
    return true;
}

std::vector<std::uint8_t> MakeStream(const SimOptions& options, std::uint64_t frames) {
    FrameStream stream(options);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(options.Recording.empty() ? frames * (FramePixels + 2) : 0);
    while (stream.FramesMade() < frames)
        if (!stream.AppendNextFrame(bytes)) break;
    return bytes;
}
