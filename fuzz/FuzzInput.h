#pragma once
// How the fuzz targets read their input: a few bytes that set up the run, a
// plan that cuts the stream into chunks, and the stream itself. Kept apart
// so that the seed maker writes exactly what the targets read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// The input, byte by byte:
///   0      bitmap layout: bits 0-2 bytes beyond the needed ones on each row
///          of Picture1, bits 3-5 the same for Picture2, bits 6-7 rows
///          beyond the needed ones under both
///   1      clock: bits 4-7 how long before midnight the first start comes
///          (in 3/4 s), bits 0-3 the time from one start to the next (in
///          1/16 s; 0 puts all starts at one instant)
///   2      n, the length of the plan
///   3..    n plan bytes, then the stream
/// A plan byte p is the length of a chunk: p itself below 128, else
/// (p - 127) * 64, which reaches 64..8192; 0 is an empty chunk after which
/// the line is cut, as when it goes away. The plan repeats until the stream
/// is used up; with no plan, or one of empty chunks only, the whole stream
/// is one chunk and nothing is cut. Missing bytes count as 0.
struct FuzzInput {
    std::uint8_t Layout = 0;
    std::uint8_t Clock = 0;
    std::vector<std::size_t> Plan; ///< chunk lengths, at least one of them above 0; 0 cuts
    std::span<const std::uint8_t> Stream;
};

inline std::size_t ChunkLength(std::uint8_t planByte) {
    return planByte < 128 ? planByte : (planByte - 127u) * 64u;
}

inline FuzzInput ReadFuzzInput(std::span<const std::uint8_t> data) {
    FuzzInput input;
    auto next = [&data]() -> std::uint8_t {
        if (data.empty()) return 0;
        const std::uint8_t byte = data.front();
        data = data.subspan(1);
        return byte;
    };
    input.Layout = next();
    input.Clock = next();
    const std::size_t planBytes = next();
    std::size_t total = 0;
    for (std::size_t i = 0; i < planBytes && !data.empty(); ++i) {
        input.Plan.push_back(ChunkLength(next()));
        total += input.Plan.back();
    }
    // A plan that never moves on would never end.
    if (total == 0) input.Plan.clear();
    input.Stream = data;
    return input;
}

/// Hands take the stream's chunks in order, as the plan cuts them (at least
/// one, which is empty when the stream is), and calls cut after each empty
/// chunk the plan asks for.
template <typename Take, typename Cut>
void ForEachChunk(const FuzzInput& input, Take&& take, Cut&& cut) {
    std::span<const std::uint8_t> stream = input.Stream;
    std::size_t planAt = 0;
    do {
        std::size_t length = stream.size();
        bool cutAfter = false;
        if (!input.Plan.empty()) {
            length = std::min(length, input.Plan[planAt]);
            cutAfter = input.Plan[planAt] == 0;
            planAt = (planAt + 1) % input.Plan.size();
        }
        take(stream.first(length));
        if (cutAfter) cut();
        stream = stream.subspan(length);
    } while (!stream.empty());
}

/// The bytes that ReadFuzzInput reads back as these parts; the plan is given
/// as plan bytes.
inline std::vector<std::uint8_t> WriteFuzzInput(std::uint8_t layout, std::uint8_t clock,
                                                const std::vector<std::uint8_t>& plan,
                                                std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> data{layout, clock, static_cast<std::uint8_t>(plan.size())};
    data.insert(data.end(), plan.begin(), plan.end());
    data.insert(data.end(), stream.begin(), stream.end());
    return data;
}
