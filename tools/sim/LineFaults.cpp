#include "tools/sim/LineFaults.h"

#include "core/decode/FrameBuf.h"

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

LineFaults::LineFaults(const FaultRates& rates, std::uint64_t seed)
    : rates_(rates), faultRng_(seed), flipRng_(seed ^ 0x5DEECE66Dull) {
    if (rates_.Flip > 0) bytesToNextFlip_ = NextFlipGap();
}

bool LineFaults::Strikes(double rate) {
    // 53 random bits make a double in [0, 1): rate 0 never strikes, rate 1 always.
    const double draw = static_cast<double>(faultRng_() >> 11) * 0x1.0p-53;
    return draw < rate;
}

void LineFaults::AppendFrame(const FrameParts& frame, std::vector<std::uint8_t>& out) {
    const std::size_t first = out.size();
    // Every chance is drawn for every frame, struck or not, so the faults of
    // one frame do not shift the draws of the next.
    const bool noise = Strikes(rates_.Noise);
    const bool dropStart = Strikes(rates_.DropStart);
    const bool dropEnd = Strikes(rates_.DropEnd);
    const bool isShort = Strikes(rates_.Short);
    const bool isLong = Strikes(rates_.Long) && !isShort;

    if (noise) {
        const auto count = Between(faultRng_, 1, MaxNoise);
        for (std::uint64_t i = 0; i < count; ++i)
            out.push_back(StrayByte(faultRng_));
    }
    out.insert(out.end(), frame.Before.begin(), frame.Before.end());
    if (frame.Start && !dropStart) out.push_back(FrameStart);
    std::size_t pixelCount = frame.Pixels.size();
    if (isShort && pixelCount > 0) pixelCount = Between(faultRng_, 0, pixelCount - 1);
    out.insert(out.end(), frame.Pixels.begin(),
               frame.Pixels.begin() + static_cast<std::ptrdiff_t>(pixelCount));
    if (isLong) {
        const auto count = Between(faultRng_, 1, MaxSurplus);
        for (std::uint64_t i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(faultRng_() % 255));
    }
    if (frame.End && !dropEnd) out.push_back(FrameEnd);
    FlipBits(std::span(out).subspan(first));
}

std::uint64_t LineFaults::NextFlipGap() {
    if (rates_.Flip >= 1) return 0;
    // The gaps between flips are geometric; log1p keeps the tiniest rates
    // from rounding to no flips at all, and the cap keeps them finite.
    const double draw = static_cast<double>((flipRng_() >> 11) + 1) * 0x1.0p-53; // (0, 1]
    const double gap = std::floor(std::log(draw) / std::log1p(-rates_.Flip));
    constexpr double MaxGap = 0x1.0p62;
    return gap < MaxGap ? static_cast<std::uint64_t>(gap) : static_cast<std::uint64_t>(MaxGap);
}

void LineFaults::FlipBits(std::span<std::uint8_t> bytes) {
    if (rates_.Flip <= 0) return;
    // Jumping from flip to flip costs nothing per clean byte.
    while (bytesToNextFlip_ < bytes.size()) {
        bytes[bytesToNextFlip_] ^= static_cast<std::uint8_t>(1u << (flipRng_() % 8));
        bytes = bytes.subspan(bytesToNextFlip_ + 1);
        bytesToNextFlip_ = NextFlipGap();
    }
    bytesToNextFlip_ -= bytes.size();
}
