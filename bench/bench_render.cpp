// How fast RenderFrame writes both pictures, against the floor: memset of the
// same number of bytes into the same two images, in the format the views hold.

#include "core/render/Module1.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr std::int64_t BytesWritten =
    ViewBytesPerPixel * FramePixels * (1 + ZoomFactor * ZoomFactor);

struct Images {
    QImage small{FrameWidth, FrameHeight, QImage::Format_RGB32};
    QImage large{FrameWidth * ZoomFactor, FrameHeight* ZoomFactor, QImage::Format_RGB32};
};

ViewBitmap Describe(QImage& image) {
    return {image.width(), image.height(), image.bytesPerLine(), image.bits()};
}

void RenderFrameWith(benchmark::State& bench, Stores stores) {
    FrameBufType frameBuf;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gray(0, 254);
    for (auto& cell : frameBuf.Cells)
        cell = static_cast<std::uint8_t>(gray(rng));
    Images images;
    const ViewBitmap picture1 = Describe(images.small);
    const ViewBitmap picture2 = Describe(images.large);
    for (auto _ : bench) {
        RenderFrame(frameBuf, picture1, picture2, stores);
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(bench.iterations() * BytesWritten);
}
void BM_RenderFrame(benchmark::State& bench) {
    RenderFrameWith(bench, Stores::Widest);
}
BENCHMARK(BM_RenderFrame);

// What processors without 32-byte stores get.
void BM_RenderFrame16(benchmark::State& bench) {
    RenderFrameWith(bench, Stores::Bytes16);
}
BENCHMARK(BM_RenderFrame16);

void BM_FillSameBytes(benchmark::State& bench) {
    Images images;
    std::uint8_t* small = images.small.bits();
    std::uint8_t* large = images.large.bits();
    const std::size_t smallBytes = ViewBytesPerPixel * FramePixels;
    const std::size_t largeBytes = smallBytes * ZoomFactor * ZoomFactor;
    // Rows of both images are exactly their pixels wide, so each is one block.
    if (images.small.sizeInBytes() != qsizetype(smallBytes) ||
        images.large.sizeInBytes() != qsizetype(largeBytes))
        bench.SkipWithError("image rows are padded");
    int value = 0;
    for (auto _ : bench) {
        std::memset(small, value, smallBytes);
        std::memset(large, value, largeBytes);
        benchmark::ClobberMemory();
        value = (value + 1) & 0xFF;
    }
    bench.SetBytesProcessed(bench.iterations() * BytesWritten);
}
BENCHMARK(BM_FillSameBytes);

} // namespace
