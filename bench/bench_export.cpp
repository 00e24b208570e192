// How fast kept frames become an animated GIF, and how large: a thousand
// frames at the zooms a user picks, of the simulator's moving picture (what a
// camera sends: smooth areas and an edge that moves), of a still scene with a
// small spot moving across it (a camera looking at a room: little changes
// between frames), and of noise (every pixel changes each frame, LZW's worst
// case), written through the same writer as Export... into a file on disk;
// and the moving picture as a WebM video, at the camera's 0.6 s a frame.

#include "core/export/GifWriter.h"
#include "core/export/VideoWriter.h"
#include "tools/sim/FramePattern.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/// One picture of noise, for a scene with texture, under a 4 x 4 white spot
/// that steps a pixel to the right each frame, row after row.
std::vector<FramePicture> StillSceneWithSpot() {
    constexpr int Side = 4;
    FramePicture scene;
    DrawPattern(SimPattern::Noise, 0, scene);
    std::vector<FramePicture> pictures(Frames, scene);
    for (int n = 0; n < Frames; ++n) {
        const int left = n % (FrameWidth - Side);
        const int top = n / (FrameWidth - Side) * Side % (FrameHeight - Side);
        for (int y = top; y < top + Side; ++y)
            std::fill_n(pictures[n].begin() + y * FrameWidth + left, Side, std::uint8_t{254});
    }
    return pictures;
}

ColourTable Gray() {
    ColourTable table{};
    for (std::uint32_t v = 0; v < 256; ++v)
        table[v] = 0xff000000u | v * 0x010101u;
    return table;
}

void GifOfThousandFrames(benchmark::State& bench, const std::vector<FramePicture>& pictures) {
    const int zoom = static_cast<int>(bench.range(0));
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
    GifOfThousandFrames(bench, Pictures(SimPattern::Moving));
}
void GifOfStillSceneWithSpot(benchmark::State& bench) {
    GifOfThousandFrames(bench, StillSceneWithSpot());
}
void GifOfNoise(benchmark::State& bench) {
    GifOfThousandFrames(bench, Pictures(SimPattern::Noise));
}

void VideoOfMovingPicture(benchmark::State& bench) {
    const int zoom = static_cast<int>(bench.range(0));
    const std::vector<FramePicture> pictures = Pictures(SimPattern::Moving);
    const std::string path =
        (std::filesystem::temp_directory_path() / "serialcam-bench-export.webm").string();
    std::uintmax_t bytes = 0;
    for (auto _ : bench) {
        VideoWriter video(path, Gray(), zoom);
        for (std::size_t n = 0; n < pictures.size(); ++n)
            video.Add(pictures[n], 0.6 * static_cast<double>(n));
        video.Finish(0.6);
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    bench.counters["MB"] = static_cast<double>(bytes) / 1e6;
    bench.counters["frames/s"] = benchmark::Counter(static_cast<double>(Frames),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(VideoOfMovingPicture)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GifOfMovingPicture)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(GifOfStillSceneWithSpot)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(GifOfNoise)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
