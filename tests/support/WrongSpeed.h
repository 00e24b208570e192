#pragma once
// What a UART set to one speed reads from a line sent at another: a
// pseudo-terminal hands bytes over whatever its speed, so the tests make
// the bytes a real port at the wrong speed would give.

#include <cstdint>
#include <span>
#include <vector>

/// The bytes sent at sentBaud (8N1, back to back, the line idle high
/// before and after) as a receiver at readBaud reads them: it waits for a
/// falling edge, samples each bit in the middle of its own bit time, and
/// checks the stop bit. A byte whose stop bit reads low is a framing error,
/// handed over as sampled (serialcam's port leaves INPCK off), but for a
/// break (all low) which it drops (IGNBRK). A start bit is a fall of the
/// line from high, so after a low stop bit the receiver waits for the line
/// to rise and fall again.
inline std::vector<std::uint8_t> ReadAtSpeed(std::span<const std::uint8_t> sent, int sentBaud,
                                             int readBaud) {
    // Times in whole units of 1 / (2 * sentBaud * readBaud) s, so bit
    // boundaries and the middles of bits fall exactly where they are.
    const std::int64_t sentBit = 2 * std::int64_t(readBaud);
    const std::int64_t readBit = 2 * std::int64_t(sentBaud);
    const std::int64_t end = std::int64_t(sent.size()) * 10 * sentBit;
    // The line's level at time t: start bit low, data LSB first, stop bit high.
    const auto level = [&](std::int64_t t) {
        if (t < 0 || t >= end) return 1;
        const std::int64_t bit = t / sentBit;
        const int inByte = static_cast<int>(bit % 10);
        if (inByte == 0) return 0;
        if (inByte == 9) return 1;
        return (sent[static_cast<std::size_t>(bit / 10)] >> (inByte - 1)) & 1;
    };
    std::vector<std::uint8_t> read;
    std::int64_t ready = 0; // the receiver looks for a start bit from here on
    // The line can only fall where a sent bit begins; after a framing error
    // as after any byte, only a fall from high starts the next.
    for (std::int64_t start = 0; start < end; start += sentBit) {
        if (start < ready || level(start) != 0 || level(start - 1) != 1) continue;
        if (level(start + readBit / 2) != 0) continue; // a glitch, no start bit
        int value = 0;
        for (int i = 0; i < 8; ++i)
            value |= level(start + readBit * (3 + 2 * i) / 2) << i;
        const bool stop = level(start + readBit * 19 / 2) == 1;
        ready = start + readBit * 19 / 2;
        if (!stop && value == 0) continue; // a break: dropped
        read.push_back(static_cast<std::uint8_t>(value));
    }
    return read;
}
