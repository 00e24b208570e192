#pragma once
// Whole frames of random gray levels back to back, as a camera sends them:
// the same bytes for the same seed, so runs can be set side by side.

#include "core/decode/FrameBuf.h"

#include <cstdint>
#include <random>
#include <vector>

/// That many frames, each a start, random pixels 0..254 and an end.
inline std::vector<std::uint8_t> RandomFrames(long frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> gray(0, 254);
    std::vector<std::uint8_t> stream;
    stream.reserve(static_cast<std::size_t>(frames) * (FramePixels + 2));
    for (long k = 0; k < frames; ++k) {
        stream.push_back(FrameStart);
        for (int i = 0; i < FramePixels; ++i)
            stream.push_back(static_cast<std::uint8_t>(gray(rng)));
        stream.push_back(FrameEnd);
    }
    return stream;
}
