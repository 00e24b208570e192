#pragma once
// A serial line's bytes as they arrive: cut into the pieces an adapter hands
// on, each at the moment a line of a given speed has brought its last byte.
// For the tests of when the port is watched, in simulated and in real time.

#include "tests/support/TestFrames.h"

#include <algorithm>
#include <cstddef>
#include <vector>

/// Bytes that come together, and when they arrive.
struct Piece {
    double at; ///< seconds from the start of the line
    Bytes bytes;
};
using Pieces = std::vector<Piece>;

/// A stream cut into pieces, each arriving when the line has brought its last byte.
inline Pieces Paced(const Bytes& stream,
                    std::size_t size, ///< bytes a piece, as an adapter hands them on
                    int baud,         ///< the line's speed, 8N1: ten bits a byte
                    double speed = 1, ///< how many times faster than the line the bytes come
                    double from = 0   ///< when the line starts to bring the stream, in seconds
) {
    Pieces line;
    const double rate = baud / 10.0 * speed;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        const std::size_t n = std::min(size, stream.size() - at);
        line.push_back({from + static_cast<double>(at + n) / rate,
                        Bytes(stream.begin() + static_cast<long>(at),
                              stream.begin() + static_cast<long>(at + n))});
    }
    return line;
}

/// The pieces of one line, then those of another.
inline Pieces operator+(Pieces a, const Pieces& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// All the line's bytes, in order.
inline Bytes Joined(const Pieces& line) {
    Bytes bytes;
    for (const Piece& piece : line)
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    return bytes;
}

/// When the line's last piece arrives; 0 for none.
inline double End(const Pieces& line) {
    return line.empty() ? 0 : line.back().at;
}
