#include "tools/sim/FrameStream.h"

#include <cmath>

namespace {

constexpr int MaxNoise = 32;
constexpr int MaxSurplus = 10 * FrameWidth;

/// A stray byte of the line: anything but a marker, so that it is noise to
/// the viewer and not the start or the end of something.
std::uint8_t StrayByte(std::mt19937_64& rng) {
    const auto value = static_cast<std::uint8_t>(rng() % 254); // 0..253
    return value == FrameStart ? std::uint8_t{254} : value;
}

std::uint64_t Between(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high) {
    return low + rng() % (high - low + 1);
}

} // namespace

FrameStream::FrameStream(const SimOptions& options)
    : pattern_(options.Pattern), faults_(options.Faults), faultRng_(options.Seed),
      flipRng_(options.Seed ^ 0x5DEECE66Dull) {
    if (faults_.Flip > 0) bytesToNextFlip_ = NextFlipGap();
}

bool FrameStream::Strikes(double rate) {
    // 53 random bits make a double in [0, 1): rate 0 never strikes, rate 1 always.
    const double draw = static_cast<double>(faultRng_() >> 11) * 0x1.0p-53;
    return draw < rate;
}

void FrameStream::AppendNextFrame(std::vector<std::uint8_t>& out) {
    const std::size_t first = out.size();
    const bool noise = Strikes(faults_.Noise);
    const bool dropStart = Strikes(faults_.DropStart);
    const bool dropEnd = Strikes(faults_.DropEnd);
    const bool isShort = Strikes(faults_.Short);
    const bool isLong = Strikes(faults_.Long) && !isShort;

    if (noise) {
        const auto count = Between(faultRng_, 1, MaxNoise);
        for (std::uint64_t i = 0; i < count; ++i)
            out.push_back(StrayByte(faultRng_));
    }
    if (!dropStart) out.push_back(FrameStart);
    DrawPattern(pattern_, frameNumber_, pixels_);
    const auto pixelCount = isShort ? Between(faultRng_, 0, FramePixels - 1) : FramePixels;
    out.insert(out.end(), pixels_.begin(),
               pixels_.begin() + static_cast<std::ptrdiff_t>(pixelCount));
    if (isLong) {
        const auto count = Between(faultRng_, 1, MaxSurplus);
        for (std::uint64_t i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(faultRng_() % 255));
    }
    if (!dropEnd) out.push_back(FrameEnd);
    ++frameNumber_;
    FlipBits(std::span(out).subspan(first));
}

std::uint64_t FrameStream::NextFlipGap() {
    if (faults_.Flip >= 1) return 0;
    // The gaps between flips are geometric; log1p keeps the tiniest rates
    // from rounding to no flips at all, and the cap keeps them finite.
    const double draw = static_cast<double>((flipRng_() >> 11) + 1) * 0x1.0p-53; // (0, 1]
    const double gap = std::floor(std::log(draw) / std::log1p(-faults_.Flip));
    constexpr double MaxGap = 0x1.0p62;
    return gap < MaxGap ? static_cast<std::uint64_t>(gap) : static_cast<std::uint64_t>(MaxGap);
}

void FrameStream::FlipBits(std::span<std::uint8_t> bytes) {
    if (faults_.Flip <= 0) return;
    // Jumping from flip to flip costs nothing per clean byte.
    while (bytesToNextFlip_ < bytes.size()) {
        bytes[bytesToNextFlip_] ^= static_cast<std::uint8_t>(1u << (flipRng_() % 8));
        bytes = bytes.subspan(bytesToNextFlip_ + 1);
        bytesToNextFlip_ = NextFlipGap();
    }
    bytesToNextFlip_ -= bytes.size();
}

std::vector<std::uint8_t> MakeStream(const SimOptions& options, std::uint64_t frames) {
    FrameStream stream(options);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames * (FramePixels + 2));
    while (stream.FramesMade() < frames)
        stream.AppendNextFrame(bytes);
    return bytes;
}
