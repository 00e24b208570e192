// How fast the decoder takes a stream of whole frames, by the size of the
// chunks it is handed (one byte per read up to large reads).

#include "reception/Decoder.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> RandomFrames(int frames) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gray(0, 254);
    std::vector<std::uint8_t> stream;
    for (int f = 0; f < frames; ++f) {
        stream.push_back(FrameStart);
        for (int i = 0; i < FramePixels; ++i)
            stream.push_back(static_cast<std::uint8_t>(gray(rng)));
        stream.push_back(FrameEnd);
    }
    return stream;
}

void BM_Decode(benchmark::State& bench) {
    const std::size_t chunkSize = static_cast<std::size_t>(bench.range(0));
    const std::vector<std::uint8_t> stream = RandomFrames(64);
    FrameBufType frameBuf;
    DecoderState state;
    int draws = 0;
    const DecoderOutputs outputs{
        [](const std::string& text) { benchmark::DoNotOptimize(text.data()); },
        [&draws] { ++draws; },
        [] { return 1000.0; },
    };
    for (auto _ : bench) {
        for (std::size_t at = 0; at < stream.size(); at += chunkSize)
            ProcessReceived(state, frameBuf,
                            std::span(stream).subspan(at, std::min(chunkSize, stream.size() - at)),
                            outputs);
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * stream.size()));
    bench.counters["draws"] = draws;
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(64)->Arg(4096)->Arg(65536);

} // namespace
