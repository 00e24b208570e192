#pragma once
// How the player's fuzz target reads its input, kept apart so that the seed
// maker writes exactly what the target reads.
//
//   0      the recording's growth: bits 0-3 r, the body repeated until it is
//          2^r times as long (at most 8 MB); bits 4-7 s, when above 0 a
//          sparse tail of zeros that makes the file 2^(s+20) bytes longer
//   1      the index: 0 none, 1 the text given, 2 one line a byte of the
//          recording (at most 2^16 lines) and no line after, 3 the text
//          given and then one line a byte
//   2, 3   b, the body's length (big-endian)
//   4      n, the number of moves
//   5..    n moves, then b body bytes, then the index's text
// A move m: m % 8 says what (a step on, a step back, a seek to (m / 8) / 31
// of the length, from the start, a pause or play, a speed, loop on or off,
// a few turns of the event loop), the speed being (m / 8) % 5 of the menu's.
// Missing bytes count as 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct PlayerInput {
    unsigned Growth = 0;
    unsigned SparseTail = 0;
    std::uint8_t IndexKind = 0;
    std::vector<std::uint8_t> Moves;
    std::span<const std::uint8_t> Body;
    std::string_view IndexText;
};

inline PlayerInput ReadPlayerInput(std::span<const std::uint8_t> data) {
    PlayerInput input;
    auto next = [&data]() -> std::uint8_t {
        if (data.empty()) return 0;
        const std::uint8_t byte = data.front();
        data = data.subspan(1);
        return byte;
    };
    const std::uint8_t growth = next();
    input.Growth = growth & 15u;
    input.SparseTail = growth >> 4;
    input.IndexKind = next() % 4;
    const std::size_t bodyLength = std::size_t(next()) << 8 | next();
    const std::size_t moves = next();
    for (std::size_t i = 0; i < moves; ++i)
        input.Moves.push_back(next());
    input.Body = data.first(std::min(bodyLength, data.size()));
    data = data.subspan(input.Body.size());
    input.IndexText = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    return input;
}

/// The input that ReadPlayerInput reads back as these.
inline std::vector<std::uint8_t> WritePlayerInput(std::uint8_t growth, std::uint8_t indexKind,
                                                  const std::vector<std::uint8_t>& moves,
                                                  std::span<const std::uint8_t> body,
                                                  std::string_view indexText) {
    std::vector<std::uint8_t> data{growth, indexKind, std::uint8_t(body.size() >> 8),
                                   std::uint8_t(body.size() & 255), std::uint8_t(moves.size())};
    data.insert(data.end(), moves.begin(), moves.end());
    data.insert(data.end(), body.begin(), body.end());
    data.insert(data.end(), indexText.begin(), indexText.end());
    return data;
}
