#include "tools/sim/FramePattern.h"

#include <algorithm>
#include <random>

namespace {

/// Sets the pixel that the viewer's small picture shows at (x, y), y from the
/// top: its first line is the bottom row and each line runs left to right.
void SetScreen(std::span<std::uint8_t, FramePixels> pixels, int x, int y, std::uint8_t value) {
    if (x < 0 || x >= FrameWidth || y < 0 || y >= FrameHeight) return;
    pixels[static_cast<std::size_t>((FrameHeight - 1 - y) * FrameWidth + x)] = value;
}

void FillRect(std::span<std::uint8_t, FramePixels> pixels, int left, int top, int width, int height,
              std::uint8_t value) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            SetScreen(pixels, x, y, value);
}

void DrawMoving(std::uint64_t frameNumber, std::span<std::uint8_t, FramePixels> pixels) {
    constexpr int Side = 16;
    constexpr int Step = 2;
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            SetScreen(pixels, x, y,
                      static_cast<std::uint8_t>(40 + x * 107 / (FrameWidth - 1) +
                                                (FrameHeight - 1 - y) * 107 / (FrameHeight - 1)));
    // The square runs off the right edge completely before it comes back at
    // the left, so every position along the way is shown.
    const int left = static_cast<int>(frameNumber % ((FrameWidth + Side) / Step)) * Step - Side;
    FillRect(pixels, left, (FrameHeight - Side) / 2, Side, Side, 0);
}

void DrawCounter(std::uint64_t frameNumber, std::span<std::uint8_t, FramePixels> pixels) {
    constexpr int BlockWidth = 8;
    constexpr int BlockHeight = 4;
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
    std::uint64_t rest = frameNumber;
    for (int digit = CounterDigits - 1; digit >= 0; --digit, rest /= 10) {
        const auto& glyph = DigitGlyphs[rest % 10];
        const int left = CounterLeft + digit * CounterAdvance;
        for (int row = 0; row < GlyphHeight; ++row)
            for (int col = 0; col < GlyphWidth; ++col)
                if (glyph[row][col] == '#')
                    FillRect(pixels, left + col * CounterScale, CounterTop + row * CounterScale,
                             CounterScale, CounterScale, 254);
    }
    const int blockLeft = static_cast<int>(frameNumber % (FrameWidth / BlockWidth)) * BlockWidth;
    FillRect(pixels, blockLeft, FrameHeight - BlockHeight, BlockWidth, BlockHeight, 254);
}

void DrawNoise(std::uint64_t frameNumber, std::span<std::uint8_t, FramePixels> pixels) {
    // Spread neighbouring frame numbers apart so their pictures do not correlate.
    std::mt19937_64 rng(frameNumber * 0x9E3779B97F4A7C15ull + 1);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(rng() % 255);
}

} // namespace

void DrawPattern(SimPattern pattern, std::uint64_t frameNumber,
                 std::span<std::uint8_t, FramePixels> pixels) {
    switch (pattern) {
    case SimPattern::Moving:
        DrawMoving(frameNumber, pixels);
        break;
    case SimPattern::Counter:
        DrawCounter(frameNumber, pixels);
        break;
    case SimPattern::Noise:
        DrawNoise(frameNumber, pixels);
        break;
    }
}
