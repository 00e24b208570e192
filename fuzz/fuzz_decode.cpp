// Arbitrary bytes, cut into arbitrary chunks, through the decoder alone and
// a plain byte-at-a-time decoder beside it. Nothing is rendered and the
// whole frame buffer is compared only where it can be seen, so an input
// costs about what decoding it costs and far more inputs are tried than by
// fuzz_decode_render in the same time. The input's layout is in
// FuzzInput.h; its bitmap layout byte is not used here.
//
// What is checked:
// - after every chunk: the chunk is used up, the counters stay in the frame
//   (column 0..95, row 0..71), the counters and InFrame are the model's, one
//   period text came for each start marker after the first, and there was
//   one draw exactly when a frame ends in the chunk;
// - what the decoder tells in every chunk and at every cut (the frame
//   events, the period texts and the draw, with the bytes skipped and the
//   pixels of each frame ended) is the model's, in the same order;
// - after a cut no frame is open;
// - each period text reads back as the time between the two starts;
// - at every draw the frame buffer is the model's at the chunk's last end
//   marker;
// - at the end every cell, also those outside the frame, is the model's.

#include "core/decode/Decoder.h"
#include "fuzz/FrameEvents.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzClock.h"
#include "fuzz/FuzzFrameBuf.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/ModelDecoder.h"

#include <algorithm>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzInput input = ReadFuzzInput({data, size});

    static const FrameBufType first = FirstFrameBuf();
    // On the heap, where the allocator's guards catch a write beyond it
    // although this file is built without the sanitizers.
    static const auto decoded = std::make_unique<FrameBufType>();
    FrameBufType& frameBuf = *decoded;
    static ModelDecoder model;
    static FrameBufType atLastEnd; // what the model held at the chunk's last end marker
    frameBuf = first;
    model = ModelDecoder{};
    model.frameBuf = first;
    DecoderState state;
    FuzzClock clock(input.Clock);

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
        Check(draws - drawsBefore == (lastEnd >= 0 ? 1 : 0),
              "a chunk in which a frame ends is not drawn once, or one without is drawn");
        // The first start has no start before it to tell a period from.
        Check(texts == std::max(model.starts - 1, 0L),
              "a start marker did not set the period text, or a pixel did");
    };
    ForEachChunk(input, takeChunk, cutLine);
    Check(Same(frameBuf, model.frameBuf),
          "the frame buffer differs from a byte-at-a-time decoder's");
    return 0;
}
