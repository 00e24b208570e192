#pragma once
// The line's bytes as a hardware developer reads them: hex, sixteen to a
// line under their offset, the frame markers in capitals (FD opens a frame,
// FF closes one) so they stand out in the text as copied too.

#include <cstdint>
#include <deque>
#include <span>
#include <string>

/// The last bytes a line brought, each with its offset since counting began.
class ByteDump {
  public:
    static constexpr int PerLine = 16;

    /// Keeps about keep bytes, dropping whole lines from the front.
    explicit ByteDump(std::size_t keep) : keep_(keep) {}

    /// Takes the next bytes read.
    void Add(std::span<const std::uint8_t> bytes);
    /// Bytes that went by unseen (counted, not kept): the offsets after them say so.
    void Skip(std::uint64_t count);
    /// Offset of the next byte.
    std::uint64_t Offset() const { return next_; }

    /// The bytes kept, one line each: "00001a30  00 fd 12 ... ff", lines
    /// starting at offsets that are multiples of PerLine, a gap skipped
    /// leaving a line of "..." between.
    std::string Text() const;

  private:
    struct Byte {
        std::uint64_t Offset;
        std::uint8_t Value;
    };
    std::size_t keep_;
    std::deque<Byte> kept_;
    std::uint64_t next_ = 0;
};
