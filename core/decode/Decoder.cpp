#include "core/decode/Decoder.h"

#include "core/decode/PeriodText.h"
#include "core/system/TimeOfDay.h"

#include <algorithm>
#include <cstring>

namespace {

const std::uint8_t* Find(std::span<const std::uint8_t> bytes, std::uint8_t value) {
    return static_cast<const std::uint8_t*>(std::memchr(bytes.data(), value, bytes.size()));
}

/// True when the bytes hold a start marker followed later by an end marker:
/// another frame will end within this chunk.
bool AnotherFrameEnds(std::span<const std::uint8_t> rest) {
    const std::uint8_t* start = Find(rest, FrameStart);
    if (!start) return false;
    return Find(rest.subspan(start - rest.data() + 1), FrameEnd) != nullptr;
}

void ReportPeriod(DecoderState& state, const DecoderOutputs& outputs) {
    const double now = outputs.Clock();
    if (!state.StartSeen) {
        // Nothing started before this one: a clock's reading is no period.
        state.StartSeen = true;
        state.LastStartTime = now;
        return;
    }
    double period = now - state.LastStartTime;
    // A clock of the time of day rolls over at midnight; the monotonic one
    // never goes back, and nothing changes for it.
    if (period < 0) period += SecondsPerDay;
    state.LastStartTime = now;
    outputs.SetPeriodText(PeriodText(static_cast<float>(period), outputs.DecimalPoint));
}

/// Stores pixel bytes (none of them an end marker) from (PixelRow, PixelCol)
/// on, a line at a time; once the rows run out the row stays at 0.
void StorePixels(DecoderState& state, FrameBufType& frameBuf,
                 std::span<const std::uint8_t> pixels) {
    int col = state.PixelCol;
    int row = state.PixelRow;
    while (!pixels.empty()) {
        const std::size_t run = std::min<std::size_t>(pixels.size(), col + 1);
        std::uint8_t* cells = frameBuf.Cells.data();
        std::ptrdiff_t at = row + FrameBufType::Side * col; // steps one column left per byte
        const std::uint8_t* from = pixels.data();
        // Eight at a time, read before written, so the compiler need not
        // fear that a store changes the bytes still to be read.
        std::size_t i = 0;
        for (; i + 8 <= run; i += 8, from += 8) {
            std::uint8_t eight[8];
            std::memcpy(eight, from, 8);
            for (int j = 0; j < 8; ++j, at -= FrameBufType::Side)
                cells[at] = eight[j];
        }
        for (; i < run; ++i, at -= FrameBufType::Side)
            cells[at] = *from++;
        pixels = pixels.subspan(run);
        col -= static_cast<int>(run);
        if (col < 0) {
            col = FrameWidth - 1;
            row = std::max(row - 1, 0);
        }
    }
    state.PixelCol = static_cast<std::int16_t>(col);
    state.PixelRow = static_cast<std::int16_t>(row);
}

} // namespace

void ProcessReceived(DecoderState& state, FrameBufType& frameBuf,
                     std::span<const std::uint8_t> chunk, const DecoderOutputs& outputs) {
    state.RxText = chunk;
    while (!state.RxText.empty()) {
        if (!state.InFrame) {
            state.PixelCol = FrameWidth - 1;
            state.PixelRow = FrameHeight - 1;
            const std::uint8_t* start = Find(state.RxText, FrameStart);
            const std::size_t skipped = start ? start - state.RxText.data() : state.RxText.size();
            if (skipped > 0 && outputs.BytesSkipped) outputs.BytesSkipped(skipped);
            if (!start) { // nothing but bytes between frames
                state.RxText = {};
                break;
            }
            state.RxText = state.RxText.subspan(skipped + 1);
            state.InFrame = true;
            state.PixelCount = 0;
            if (outputs.FrameStarted) outputs.FrameStarted();
            ReportPeriod(state, outputs);
        }
        const std::uint8_t* end = Find(state.RxText, FrameEnd);
        const std::size_t pixelCount = end ? end - state.RxText.data() : state.RxText.size();
        StorePixels(state, frameBuf, state.RxText.first(pixelCount));
        state.PixelCount += pixelCount;
        if (!end) {
            state.RxText = {};
            break;
        }
        state.InFrame = false;
        state.RxText = state.RxText.subspan(pixelCount + 1);
        if (outputs.FrameEnded) outputs.FrameEnded(state.PixelCount);
        if (!AnotherFrameEnds(state.RxText)) outputs.FrameComplete();
    }
}

void CutFrame(DecoderState& state, const DecoderOutputs& outputs) {
    if (!state.InFrame) return;
    state.InFrame = false;
    if (outputs.FrameCut) outputs.FrameCut();
}
