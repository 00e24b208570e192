#pragma once
// The frame stream decoder: finds frames in the bytes that arrive, stores
// their pixels in a FrameBufType, reports the time between frame starts and
// says when a frame is complete.

#include "core/FrameBuf.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

/// What the decoder keeps between chunks. Owned by the window; the window
/// sets PixelCol, PixelRow and LastStartTime to 0 and StartSeen to false
/// when it loads.
struct DecoderState {
    bool InFrame = false;      ///< a start marker was taken and its end marker not yet
    std::int16_t PixelCol = 0; ///< column that takes the next pixel; counts down from 95
    std::int16_t PixelRow = 0; ///< row that takes the next pixel; counts down from 71, stops at 0
    std::span<const std::uint8_t> RxText; ///< bytes of the current chunk not yet consumed
    double LastStartTime = 0; ///< the clock's reading at the previous accepted start marker
    /// LastStartTime holds a start's time: a period can be told. Until then
    /// there is none, and the period text is left as it is.
    bool StartSeen = false;
};

/// The decoder's ways out, handed in so it runs without a window.
struct DecoderOutputs {
    std::function<void(const std::string&)> SetPeriodText; ///< the caption of the period label
    std::function<void()> FrameComplete;                   ///< draw what FrameBuf holds
    /// Seconds, read once at each start marker taken; the window hands in
    /// the monotonic clock, so the period is the time that passed.
    std::function<double()> Clock;
    std::string DecimalPoint = "."; ///< the user's decimal separator
};

/// Consumes one chunk of received bytes. A start marker (253) found while
/// searching sets the period text, from the second one on; the bytes after it are pixels, stored
/// line after line from (71, 95) down to (0, 0), surplus ones again into row 0, until an end marker
/// (255). Decoding goes on after an end marker with the next start, so no frame is lost to how the
/// stream was cut; when several frames end in one chunk only the last is drawn (the others would be
/// overwritten on screen at once), before any later byte touches frameBuf.
void ProcessReceived(DecoderState& state, FrameBufType& frameBuf,
                     std::span<const std::uint8_t> chunk, const DecoderOutputs& outputs);
