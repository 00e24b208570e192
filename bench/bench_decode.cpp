// How fast the decoder takes a stream of whole frames, by the size of the
// chunks it is handed (one byte per read up to large reads), and how fast it
// takes the streams that make it work hardest per byte; each also with the
// line's counters listening to its frame events, as in the window.

#include "bench/RandomFrames.h"
#include "core/decode/Decoder.h"
#include "core/line/LineStats.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

/// Whether the line's counters listen to the decoder's frame events.
enum class Events { Unwired, Counted };

/// Feeds the stream to the decoder in reads of chunkSize bytes, once per
/// iteration, and reports bytes per second with the draws and period texts
/// of one pass.
void DecodeInChunks(benchmark::State& bench, const std::vector<std::uint8_t>& stream,
                    std::size_t chunkSize, Events events = Events::Unwired) {
    FrameBufType frameBuf;
    DecoderState state;
    std::int64_t draws = 0;
    std::int64_t texts = 0;
    DecoderOutputs outputs{
        [&texts](const std::string& text) {
            benchmark::DoNotOptimize(text.data());
            ++texts;
        },
        [&draws] { ++draws; },
        [] { return 1000.0; },
    };
    LineStats stats;
    if (events == Events::Counted) stats.CountFrom(outputs);
    for (auto _ : bench) {
        for (std::size_t at = 0; at < stream.size(); at += chunkSize) {
            const std::size_t length = std::min(chunkSize, stream.size() - at);
            if (events == Events::Counted) stats.Received(length);
            ProcessReceived(state, frameBuf, std::span(stream).subspan(at, length), outputs);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(stats);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * stream.size()));
    bench.counters["draws"] =
        benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
    bench.counters["texts"] =
        benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kAvgIterations);
}

void BM_Decode(benchmark::State& bench) {
    DecodeInChunks(bench, RandomFrames(64, 42), static_cast<std::size_t>(bench.range(0)));
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(64)->Arg(4096)->Arg(65536);

void BM_DecodeCounted(benchmark::State& bench) {
    DecodeInChunks(bench, RandomFrames(64, 42), static_cast<std::size_t>(bench.range(0)),
                   Events::Counted);
}
BENCHMARK(BM_DecodeCounted)->Arg(1)->Arg(64)->Arg(4096)->Arg(65536);

/// A MiB of one marker over and over (a frame that never ends, or nothing
/// but ends), of empty frames back to back (a start, with its period text,
/// every other byte, and a frame end in every chunk), or of whole frames.
std::vector<std::uint8_t> WorstCase(std::vector<std::uint8_t> pattern) {
    constexpr std::size_t Bytes = 1 << 20;
    std::vector<std::uint8_t> stream;
    while (stream.size() < Bytes)
        stream.insert(stream.end(), pattern.begin(), pattern.end());
    return stream;
}

/// Reads of 4096 bytes, about what the serial link hands over after a stall.
/// The work per byte must not grow with what the stream holds: every pattern
/// should stay far beyond the line's 11.5 kB/s.
void BM_DecodeWorstCase(benchmark::State& bench, const std::vector<std::uint8_t>& stream) {
    DecodeInChunks(bench, stream, 4096);
}
BENCHMARK_CAPTURE(BM_DecodeWorstCase, all253, WorstCase({FrameStart}));
BENCHMARK_CAPTURE(BM_DecodeWorstCase, all255, WorstCase({FrameEnd}));
BENCHMARK_CAPTURE(BM_DecodeWorstCase, alternating253_255, WorstCase({FrameStart, FrameEnd}));
BENCHMARK_CAPTURE(BM_DecodeWorstCase, randomFrames, RandomFrames(152, 42));

void BM_DecodeWorstCaseCounted(benchmark::State& bench, const std::vector<std::uint8_t>& stream) {
    DecodeInChunks(bench, stream, 4096, Events::Counted);
}
BENCHMARK_CAPTURE(BM_DecodeWorstCaseCounted, all253, WorstCase({FrameStart}));
BENCHMARK_CAPTURE(BM_DecodeWorstCaseCounted, all255, WorstCase({FrameEnd}));
BENCHMARK_CAPTURE(BM_DecodeWorstCaseCounted, alternating253_255, WorstCase({FrameStart, FrameEnd}));
BENCHMARK_CAPTURE(BM_DecodeWorstCaseCounted, randomFrames, RandomFrames(152, 42));

} // namespace
