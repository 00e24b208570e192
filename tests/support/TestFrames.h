#pragma once
// Frames as the camera sends them, for the tests.

#include "core/decode/FrameBuf.h"

#include <cstdint>
#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

/// count gray levels 0..254 (253 included: a pixel inside a frame), the same for the same seed.
inline Bytes RandomPixels(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> gray(0, 254);
    Bytes pixels(count);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(gray(rng));
    return pixels;
}

/// The pixels between a start and an end marker.
inline Bytes Framed(const Bytes& pixels) {
    Bytes frame;
    frame.reserve(pixels.size() + 2);
    frame.push_back(FrameStart);
    frame.insert(frame.end(), pixels.begin(), pixels.end());
    frame.push_back(FrameEnd);
    return frame;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
