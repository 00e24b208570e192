#pragma once
// The frame buffer a fuzz input starts from, and its comparison.

#include "core/decode/FrameBuf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

/// What the cells of the frame buffer hold at the start: a value that varies
/// with the offset, so a cell written with a copy of another one shows too.
inline std::uint8_t FirstCell(std::size_t offset) {
    return static_cast<std::uint8_t>(offset * 151 + 17);
}

inline FrameBufType FirstFrameBuf() {
    FrameBufType frameBuf;
    for (std::size_t i = 0; i < frameBuf.Cells.size(); ++i)
        frameBuf.Cells[i] = FirstCell(i);
    return frameBuf;
}

inline bool Same(const FrameBufType& a, const FrameBufType& b) {
    return std::memcmp(a.Cells.data(), b.Cells.data(), a.Cells.size()) == 0;
}
