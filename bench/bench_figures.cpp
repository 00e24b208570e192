// What the inspector spends on one frame in the core: its colours under a
// palette and range, and its figures, apart and together.

#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"
#include "core/render/Palette.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

FramePicture RandomPicture() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gray(0, 254);
    FramePicture picture;
    for (auto& pixel : picture)
        pixel = static_cast<std::uint8_t>(gray(rng));
    return picture;
}

/// The frame's colours, a row at a time, as a 96 x 72 bitmap of 32-bit words.
void MapColours(const FramePicture& picture, const ColourTable& table,
                std::array<std::uint32_t, FramePixels>& out) {
    for (int i = 0; i < FramePixels; ++i)
        out[i] = table[picture[i]];
}

void BM_StatsOfFrame(benchmark::State& bench) {
    const FramePicture picture = RandomPicture();
    for (auto _ : bench)
        benchmark::DoNotOptimize(StatsOf(picture));
    bench.SetItemsProcessed(bench.iterations() * FramePixels);
}
BENCHMARK(BM_StatsOfFrame);

void BM_ColourTable(benchmark::State& bench) {
    for (auto _ : bench)
        benchmark::DoNotOptimize(MakeColourTable(PaletteKind::Iron, DisplayRange{20, 200}));
}
BENCHMARK(BM_ColourTable);

// All the inspector asks of the core per frame when it stretches: the
// figures, the table for the frame's range, and the mapped pixels.
void BM_StretchedFrame(benchmark::State& bench) {
    const FramePicture picture = RandomPicture();
    std::array<std::uint32_t, FramePixels> out;
    for (auto _ : bench) {
        const PixelStats stats = StatsOf(picture);
        const ColourTable table =
            MakeColourTable(PaletteKind::Viridis, DisplayRange{stats.Min, stats.Max});
        MapColours(picture, table, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * FramePixels);
}
BENCHMARK(BM_StretchedFrame);

void BM_KeepFrame(benchmark::State& bench) {
    FrameBufType frameBuf;
    FrameHistory history;
    for (auto _ : bench)
        benchmark::DoNotOptimize(history.Keep(PictureOf(frameBuf), 0, 0, 0.6, FramePixels));
}
BENCHMARK(BM_KeepFrame);

} // namespace
