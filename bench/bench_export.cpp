// How fast kept frames become an animated GIF: a thousand frames at the
// zooms a user picks, of the simulator's moving picture (what a camera
// sends: smooth areas and an edge) and of noise (LZW's worst case), written
// through the same writer as Export... into a file on disk.

#include "core/export/GifWriter.h"
#include "tools/sim/FramePattern.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int Frames = 1000;

std::vector<FramePicture> Pictures(SimPattern pattern) {
    std::vector<FramePicture> pictures(Frames);
    for (int n = 0; n < Frames; ++n)
        DrawPattern(pattern, static_cast<std::uint64_t>(n), pictures[n]);
    return pictures;
}

ColourTable Gray() {
    ColourTable table{};
    for (std::uint32_t v = 0; v < 256; ++v)
        table[v] = 0xff000000u | v * 0x010101u;
    return table;
}

void GifOfThousandFrames(benchmark::State& bench, SimPattern pattern) {
    const int zoom = static_cast<int>(bench.range(0));
    const std::vector<FramePicture> pictures = Pictures(pattern);
    const std::string path =
        (std::filesystem::temp_directory_path() / "serialcam-bench-export.gif").string();
    std::uintmax_t bytes = 0;
    for (auto _ : bench) {
        GifWriter gif(path, Gray(), zoom);
        for (const FramePicture& picture : pictures)
            gif.Add(picture, 0.6);
        gif.Finish();
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    bench.counters["MB"] = static_cast<double>(bytes) / 1e6;
    bench.counters["frames/s"] = benchmark::Counter(static_cast<double>(Frames),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void GifOfMovingPicture(benchmark::State& bench) {
    GifOfThousandFrames(bench, SimPattern::Moving);
}
void GifOfNoise(benchmark::State& bench) {
    GifOfThousandFrames(bench, SimPattern::Noise);
}

} // namespace

BENCHMARK(GifOfMovingPicture)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(GifOfNoise)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
