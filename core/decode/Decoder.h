#pragma once
// The frame stream decoder: finds frames in the bytes that arrive, stores
// their pixels in a FrameBufType, reports the time between frame starts and
// says when a frame is complete. It is the only finder of frames: whoever
// counts or keeps frames listens to its events.

#include "core/decode/FrameBuf.h"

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
    std::uint64_t PixelCount = 0;         ///< pixel bytes the open frame has taken so far
    std::span<const std::uint8_t> RxText; ///< bytes of the current chunk not yet consumed
    double LastStartTime = 0; ///< the clock's reading at the previous accepted start marker
    /// LastStartTime holds a start's time: a period can be told. Until then
    /// there is none, and the period text is left as it is.
    bool StartSeen = false;
};

/// The decoder's ways out, handed in so it runs without a window. The four
/// frame events may be left empty: then nothing is called.
struct DecoderOutputs {
    std::function<void(const std::string&)> SetPeriodText; ///< the caption of the period label
    std::function<void()> FrameComplete;                   ///< draw what FrameBuf holds
    /// Seconds, read once at each start marker taken; the window hands in
    /// the monotonic clock, so the period is the time that passed.
    std::function<double()> Clock;
    std::string DecimalPoint = "."; ///< the user's decimal separator

    /// A start marker was taken; before that start's period text.
    std::function<void()> FrameStarted = nullptr;
    /// An end marker closed a frame of that many pixel bytes (6912 whole, fewer short, more long).
    std::function<void(std::uint64_t pixels)> FrameEnded = nullptr;
    /// An open frame will never end: see CutFrame.
    std::function<void()> FrameCut = nullptr;
    /// Bytes passed over while searching for a start; never 0.
    std::function<void(std::size_t bytes)> BytesSkipped = nullptr;
};

/// Consumes one chunk of received bytes. A start marker (253) found while
/// searching sets the period text, from the second one on; the bytes after it are pixels, stored
/// line after line from (71, 95) down to (0, 0), surplus ones again into row 0, until an end marker
/// (255). Decoding goes on after an end marker with the next start, so no frame is lost to how the
/// stream was cut; when several frames end in one chunk only the last is drawn (the others would be
/// overwritten on screen at once), before any later byte touches frameBuf.
/// The frame events come once per frame or per stretch of skipped bytes, never per byte:
/// FrameEnded for every frame that ends, also those not drawn, before FrameComplete of the same.
void ProcessReceived(DecoderState& state, FrameBufType& frameBuf,
                     std::span<const std::uint8_t> chunk, const DecoderOutputs& outputs);

/// The line the bytes came on is gone, or another was chosen: a frame open now is
/// cut (FrameCut), and the next bytes are searched for a start afresh. The time of
/// the last start is kept, so the period goes on from it.
void CutFrame(DecoderState& state, const DecoderOutputs& outputs);
