#pragma once
// The decoder as the frame format describes it, for the fuzz targets to
// hold the real one to.

#include "core/decode/Decoder.h"
#include "core/decode/FrameBuf.h"
#include "fuzz/FrameEvents.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

/// One byte at a time and nothing clever: every frame in a chunk is
/// decoded, and a chunk is drawn once, at its last end marker. Tells the
/// events of a chunk (or a cut) as the decoder must: the bytes skipped
/// before each start and at the chunk's end, each start with its period
/// text from the second on, each end with its pixels, the draw after the
/// last end.
struct ModelDecoder {
    bool inFrame = false;
    int col = 0;
    int row = 0;
    FrameBufType frameBuf;
    long starts = 0;
    std::uint64_t pixels = 0; ///< of the open frame
    std::size_t skipped = 0;  ///< passed over since the last start or the chunk's beginning
    FrameEvents events;       ///< of the latest chunk or cut

    void Take(std::uint8_t byte) {
        if (!inFrame) {
            col = FrameWidth - 1;
            row = FrameHeight - 1;
            if (byte == FrameStart) {
                TellSkipped();
                inFrame = true;
                pixels = 0;
                ++starts;
                events.push_back({FrameEvent::Kind::Started});
                if (starts > 1) events.push_back({FrameEvent::Kind::Text});
            } else {
                ++skipped;
            }
        } else if (byte == FrameEnd) {
            inFrame = false;
            events.push_back({FrameEvent::Kind::Ended, pixels});
        } else {
            Check(col >= 0 && col < FrameWidth && row >= 0 && row < FrameHeight,
                  "the model left the frame");
            frameBuf(row, col) = byte;
            ++pixels;
            if (--col < 0) {
                col = FrameWidth - 1;
                row = std::max(row - 1, 0);
            }
        }
    }

    /// Where in chunk the last frame that ends there ends, or -1.
    std::ptrdiff_t LastEnd(std::span<const std::uint8_t> chunk) const {
        bool collecting = inFrame;
        std::ptrdiff_t last = -1;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (!collecting && chunk[i] == FrameStart) {
                collecting = true;
            } else if (collecting && chunk[i] == FrameEnd) {
                collecting = false;
                last = static_cast<std::ptrdiff_t>(i);
            }
        }
        return last;
    }

    /// Takes chunk byte by byte, copying the frame buffer into atLastEnd
    /// at the chunk's last end marker; returns where that is, or -1.
    std::ptrdiff_t TakeChunk(std::span<const std::uint8_t> chunk, FrameBufType& atLastEnd) {
        events.clear();
        const std::ptrdiff_t lastEnd = LastEnd(chunk);
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(chunk.size()); ++i) {
            Take(chunk[i]);
            if (i == lastEnd) {
                atLastEnd = frameBuf;
                events.push_back({FrameEvent::Kind::Drawn});
            }
        }
        TellSkipped();
        return lastEnd;
    }

    /// The line is cut: an open frame never ends, and the search starts afresh.
    void Cut() {
        events.clear();
        if (inFrame) events.push_back({FrameEvent::Kind::Cut});
        inFrame = false;
    }

  private:
    void TellSkipped() {
        if (skipped > 0) events.push_back({FrameEvent::Kind::Skipped, skipped});
        skipped = 0;
    }
};

/// Cuts the line in both the decoder and the model, and holds the decoder to
/// telling the cut as the model does.
/// @param told the log the decoder's events go to (see LogFrameEvents)
inline void CutBoth(ModelDecoder& model, DecoderState& state, const DecoderOutputs& outputs,
                    FrameEvents& told) {
    model.Cut();
    told.clear();
    CutFrame(state, outputs);
    Check(told == model.events, "a cut is not told once exactly when a frame is open");
    Check(!state.InFrame, "a frame is open after a cut");
}

/// Holds the decoder, after a chunk the model has taken too, to the model:
/// what it told, and the state it left.
/// @param told what the decoder told of the chunk (see LogFrameEvents)
inline void CheckAgainstModel(const ModelDecoder& model, const DecoderState& state,
                              const FrameEvents& told) {
    Check(told == model.events,
          "the decoder's events in a chunk differ from a byte-at-a-time decoder's");
    Check(state.RxText.empty(), "the chunk was not used up");
    Check(state.PixelCol >= 0 && state.PixelCol < FrameWidth, "PixelCol left 0..95");
    Check(state.PixelRow >= 0 && state.PixelRow < FrameHeight, "PixelRow left 0..71");
    Check(state.InFrame == model.inFrame, "InFrame differs from a byte-at-a-time decoder's");
    Check(state.PixelCol == model.col && state.PixelRow == model.row,
          "the counters differ from a byte-at-a-time decoder's");
}
