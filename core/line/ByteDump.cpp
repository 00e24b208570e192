#include "core/line/ByteDump.h"

#include "core/decode/FrameBuf.h"

namespace {

const char Hex[] = "0123456789abcdef";
const char HexCapital[] = "0123456789ABCDEF";

void PutOffset(std::string& out, std::uint64_t offset) {
    for (int shift = 28; shift >= 0; shift -= 4)
        out += Hex[(offset >> shift) & 0xF];
}

} // namespace

void ByteDump::Add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t value : bytes)
        kept_.push_back({next_++, value});
    // Whole lines go, so each line keeps its offsets as the bytes move up.
    while (kept_.size() > keep_) {
        const std::uint64_t line = kept_.front().Offset / PerLine;
        while (!kept_.empty() && kept_.front().Offset / PerLine == line)
            kept_.pop_front();
    }
}

void ByteDump::Skip(std::uint64_t count) {
    next_ += count;
}

std::string ByteDump::Text() const {
    std::string out;
    out.reserve(kept_.size() * 3 + kept_.size() / PerLine * 12);
    std::uint64_t line = UINT64_MAX;
    std::uint64_t expected = kept_.empty() ? 0 : kept_.front().Offset;
    for (const Byte& byte : kept_) {
        if (byte.Offset != expected && !out.empty()) {
            // Bytes that went by unseen: the line goes on under its offset again.
            out += "\n...";
            line = UINT64_MAX;
        }
        expected = byte.Offset + 1;
        if (byte.Offset / PerLine != line) {
            if (!out.empty()) out += '\n';
            line = byte.Offset / PerLine;
            PutOffset(out, line * PerLine);
            out += ' ';
            // A line that starts after its offset keeps its columns.
            for (std::uint64_t i = line * PerLine; i < byte.Offset; ++i)
                out += "   ";
        }
        const bool marker = byte.Value == FrameStart || byte.Value == FrameEnd;
        const char* digits = marker ? HexCapital : Hex;
        out += ' ';
        out += digits[byte.Value >> 4];
        out += digits[byte.Value & 0xF];
    }
    return out;
}
