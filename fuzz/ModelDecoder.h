#pragma once
// The decoder as the frame format describes it, for the fuzz targets to
// hold the real one to.

#include "core/FrameBuf.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

/// One byte at a time and nothing clever: every frame in a chunk is
/// decoded, and a chunk is drawn once, at its last end marker.
struct ModelDecoder {
    bool inFrame = false;
    int col = 0;
    int row = 0;
    FrameBufType frameBuf;
    long starts = 0;

    void Take(std::uint8_t byte) {
        if (!inFrame) {
            col = FrameWidth - 1;
            row = FrameHeight - 1;
            if (byte == FrameStart) {
                inFrame = true;
                ++starts;
            }
        } else if (byte == FrameEnd) {
            inFrame = false;
        } else {
            Check(col >= 0 && col < FrameWidth && row >= 0 && row < FrameHeight,
                  "the model left the frame");
            frameBuf(row, col) = byte;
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
        const std::ptrdiff_t lastEnd = LastEnd(chunk);
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(chunk.size()); ++i) {
            Take(chunk[i]);
            if (i == lastEnd) atLastEnd = frameBuf;
        }
        return lastEnd;
    }
};
