#pragma once
// What the decoder tells while it takes a chunk or a cut, in order, so a fuzz
// target can hold it to what the byte-at-a-time model tells.

#include "core/decode/Decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// One thing told: a frame event, a period text or a draw.
struct FrameEvent {
    enum class Kind : std::uint8_t { Skipped, Started, Text, Ended, Drawn, Cut };
    Kind What;
    std::uint64_t Count = 0; ///< bytes skipped or pixels ended; 0 for the others

    bool operator==(const FrameEvent&) const = default;
};

using FrameEvents = std::vector<FrameEvent>;

/// Sets the decoder's four frame events to append to the log.
inline void LogFrameEvents(DecoderOutputs& outputs, FrameEvents& log) {
    outputs.FrameStarted = [&log] { log.push_back({FrameEvent::Kind::Started}); };
    outputs.FrameEnded = [&log](std::uint64_t pixels) {
        log.push_back({FrameEvent::Kind::Ended, pixels});
    };
    outputs.FrameCut = [&log] { log.push_back({FrameEvent::Kind::Cut}); };
    outputs.BytesSkipped = [&log](std::size_t bytes) {
        log.push_back({FrameEvent::Kind::Skipped, bytes});
    };
}
