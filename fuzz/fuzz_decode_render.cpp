// Arbitrary bytes, cut into arbitrary chunks, through the decoder and the
// renderer, with everything that must hold whatever arrives checked after
// every chunk and at every draw. The input's layout is in FuzzInput.h.
//
// What is checked:
// - the counters stay in the frame (column 0..95, row 0..71) and the chunk is
//   used up;
// - no cell of the frame buffer outside rows 0..71, columns 0..95 changes;
// - at most one draw per chunk, and one exactly when a frame ends in it;
// - the frame buffer, the counters, the state and the number of period texts
//   (one for every start after the first) are those of a plain
//   byte-at-a-time decoder, and a draw sees the frame
//   buffer as it was at the chunk's last end marker;
// - what the decoder tells in every chunk and at every cut (the frame
//   events, the period texts and the draw, with the bytes skipped and the
//   pixels of each frame ended) is the model's, in the same order, and no
//   frame is open after a cut;
// - each period text reads back as the time between the two starts;
// - after every draw both bitmaps show the frame buffer by the screen
//   mapping, and not a byte beyond the part they must write has changed.

#include "core/decode/Decoder.h"
#include "core/render/Module1.h"
#include "fuzz/FrameEvents.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzClock.h"
#include "fuzz/FuzzFrameBuf.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/ModelDecoder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/// What every byte of a bitmap's memory that the renderer must not write holds.
std::uint8_t Guard(std::size_t offset) {
    return static_cast<std::uint8_t>(offset * 7 + 3);
}

/// True when no cell outside rows 0..71, columns 0..95 differs between the
/// two: in memory, the tail of each of the first 96 columns and all of the
/// columns after them. Block by block, as the checks run after every chunk.
bool SameOutside(const FrameBufType& a, const FrameBufType& b) {
    constexpr std::size_t Side = FrameBufType::Side;
    for (std::size_t c = 0; c < FrameWidth; ++c)
        if (std::memcmp(&a.Cells[FrameHeight + Side * c], &b.Cells[FrameHeight + Side * c],
                        Side - FrameHeight) != 0)
            return false;
    return std::memcmp(&a.Cells[Side * FrameWidth], &b.Cells[Side * FrameWidth],
                       Side * (Side - FrameWidth)) == 0;
}

/// Plain memory standing in for a view's bitmap: rows of the needed length
/// plus some, a few rows more than needed, and guard bytes before and after.
class Canvas {
  public:
    static constexpr std::ptrdiff_t Margin = 64;

    Canvas(int rows, std::ptrdiff_t rowBytes, int extraRows, int extraRowBytes)
        : rows_(rows), rowBytes_(rowBytes),
          memory_(static_cast<std::size_t>(2 * Margin +
                                           (rows + extraRows) * (rowBytes + extraRowBytes))) {
        // Copied from a pattern made once: filled byte by byte at every input,
        // the guards would cost more than many inputs themselves.
        static const std::vector<std::uint8_t> guards = [] {
            std::vector<std::uint8_t> bytes(2 * Margin +
                                            (FrameHeight * ZoomFactor + 3) *
                                                (ViewBytesPerPixel * FrameWidth * ZoomFactor + 7));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = Guard(i);
            return bytes;
        }();
        if (memory_.size() > guards.size()) Fail("a canvas larger than its guard pattern");
        std::memcpy(memory_.data(), guards.data(), memory_.size());
        bitmap_ = {static_cast<int>(rowBytes / ViewBytesPerPixel), rows + extraRows,
                   rowBytes + extraRowBytes, memory_.data() + Margin};
    }

    const ViewBitmap& Bitmap() const { return bitmap_; }

    /// True when the needed part of each memory row y holds row y of
    /// expected (rows of rowBytes bytes, one after the other) and every other
    /// byte is still its guard.
    bool Shows(const std::vector<std::uint8_t>& expected) const {
        std::size_t at = 0;
        auto guardsUpTo = [&](std::size_t end) {
            for (; at < end; ++at)
                if (memory_[at] != Guard(at)) return false;
            return true;
        };
        for (int y = 0; y < rows_; ++y) {
            const std::size_t rowStart = Margin + y * bitmap_.BytesPerRow;
            if (!guardsUpTo(rowStart)) return false;
            if (std::memcmp(memory_.data() + rowStart, expected.data() + y * rowBytes_,
                            rowBytes_) != 0)
                return false;
            at = rowStart + rowBytes_;
        }
        return guardsUpTo(memory_.size());
    }

  private:
    int rows_;
    std::ptrdiff_t rowBytes_;
    std::vector<std::uint8_t> memory_;
    ViewBitmap bitmap_;
};

/// What both pictures must show for a frame buffer, top row first: Picture1
/// pixel (X, Y) is frameBuf(Y, 95 - X), Picture2 pixel (X, Y) is
/// frameBuf(Y / 4, X / 4). Remade only when the frame buffer has changed
/// since the last draw, and read from the cells straight, as this runs at
/// every draw and the checked accessor would cost most of the time.
class ExpectedPictures {
  public:
    static constexpr std::size_t LargeRowBytes = ViewBytesPerPixel * FrameWidth * ZoomFactor;

    void For(const FrameBufType& frameBuf) {
        if (valid_ &&
            std::memcmp(from_.Cells.data(), frameBuf.Cells.data(), from_.Cells.size()) == 0)
            return;
        from_ = frameBuf;
        valid_ = true;
        const std::uint8_t* cells = frameBuf.Cells.data();

        std::uint8_t* out = small_.data();
        for (int y = 0; y < FrameHeight; ++y)
            for (int x = 0; x < FrameWidth; ++x, out += ViewBytesPerPixel)
                Put(out, cells[y + FrameBufType::Side * (FrameWidth - 1 - x)]);

        out = large_.data();
        for (int y = 0; y < FrameHeight * ZoomFactor; ++y, out += LargeRowBytes) {
            if (y % ZoomFactor != 0) { // the same as the row above
                std::memcpy(out, out - LargeRowBytes, LargeRowBytes);
                continue;
            }
            for (int x = 0; x < FrameWidth * ZoomFactor; ++x)
                Put(out + ViewBytesPerPixel * x,
                    cells[y / ZoomFactor + FrameBufType::Side * (x / ZoomFactor)]);
        }
    }

    const std::vector<std::uint8_t>& Small() const { return small_; }
    const std::vector<std::uint8_t>& Large() const { return large_; }

  private:
    bool valid_ = false;
    FrameBufType from_;
    /// A gray pixel: the word 0xff000000 | v * 0x010101, in the machine's byte order.
    static void Put(std::uint8_t* at, std::uint8_t v) {
        const std::uint32_t word = 0xff000000u | v * 0x010101u;
        std::memcpy(at, &word, sizeof word);
    }

    std::vector<std::uint8_t> small_ = std::vector<std::uint8_t>(ViewBytesPerPixel * FramePixels);
    std::vector<std::uint8_t> large_ =
        std::vector<std::uint8_t>(LargeRowBytes * FrameHeight * ZoomFactor);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzInput input = ReadFuzzInput({data, size});

    static const FrameBufType first = FirstFrameBuf();
    static FrameBufType frameBuf;
    frameBuf = first;
    DecoderState state;
    ModelDecoder model;
    model.frameBuf = first;
    FuzzClock clock(input.Clock);

    const int extraRows = input.Layout >> 6;
    Canvas picture1(FrameHeight, ViewBytesPerPixel * FrameWidth, extraRows, input.Layout & 7);
    Canvas picture2(FrameHeight * ZoomFactor, ViewBytesPerPixel * FrameWidth * ZoomFactor,
                    extraRows, (input.Layout >> 3) & 7);

    static ExpectedPictures expected;
    FrameBufType atLastEnd; // what the model held at the chunk's last end marker
    long draws = 0;
    long texts = 0;
    static FrameEvents events; // what the decoder told in the latest chunk or cut
    DecoderOutputs outputs{
        [&](const std::string& text) {
            ++texts;
            events.push_back({FrameEvent::Kind::Text});
            CheckPeriodText(text, clock.Period());
        },
        [&] {
            ++draws;
            events.push_back({FrameEvent::Kind::Drawn});
            Check(Same(frameBuf, atLastEnd),
                  "a draw sees a frame buffer other than at the chunk's last end marker");
            RenderFrame(frameBuf, picture1.Bitmap(), picture2.Bitmap());
            expected.For(frameBuf);
            Check(picture1.Shows(expected.Small()),
                  "Picture1 does not show the frame buffer, or was written beyond its frame");
            Check(picture2.Shows(expected.Large()),
                  "Picture2 does not show the frame buffer, or was written beyond its frame");
        },
        [&] { return clock.Read(); },
    };
    LogFrameEvents(outputs, events);

    const auto cutLine = [&] { CutBoth(model, state, outputs, events); };
    const auto takeChunk = [&](std::span<const std::uint8_t> chunk) {
        const std::ptrdiff_t lastEnd = model.TakeChunk(chunk, atLastEnd);

        const long drawsBefore = draws;
        events.clear();
        ProcessReceived(state, frameBuf, chunk, outputs);
        CheckAgainstModel(model, state, events);
        Check(draws - drawsBefore <= 1, "more than one draw in one chunk");
        Check(draws - drawsBefore == (lastEnd >= 0 ? 1 : 0),
              "a chunk in which a frame ends is not drawn, or one without is");
        Check(SameOutside(frameBuf, first), "a cell outside rows 0..71, columns 0..95 was written");
        Check(Same(frameBuf, model.frameBuf),
              "the frame buffer differs from a byte-at-a-time decoder's");
        // The first start has no start before it to tell a period from.
        Check(texts == std::max(model.starts - 1, 0L),
              "a start marker did not set the period text, or a pixel did");
    };
    ForEachChunk(input, takeChunk, cutLine);
    return 0;
}
