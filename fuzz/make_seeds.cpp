// Writes the seed inputs of the fuzz targets: whole frames as the camera
// sends them, cut in various ways, and the edge cases of the frame format;
// into a second directory, the same line as a Telnet server sends it; and
// into a third, recordings for the player to step through.
// Usage: serialcam-fuzz-seeds <directory> [<Telnet layer's> [<player's>]]

#include "core/network/TelnetCodes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerInput.h"
#include "tools/sim/FrameStream.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Plan bytes for a few chunk lengths.
constexpr std::uint8_t Chunk64 = 128;
constexpr std::uint8_t Chunk1024 = 143;
constexpr std::uint8_t Chunk4096 = 191;
constexpr std::uint8_t Chunk8192 = 255;

/// Every layout bit set: the most room around both bitmaps.
constexpr std::uint8_t RoomyLayout = 0xFF;

// Each stream uses the same seed, so calls differ only in pattern, frame count and fault rates.
Bytes Frames(SimPattern pattern, std::uint64_t frames, const FaultRates& faults = {}) {
    SimOptions options;
    options.Pattern = pattern;
    options.Seed = 7;
    options.Faults = faults;
    return MakeStream(options, frames);
}

// Builds a start marker, pixelCount random pixels and an end marker. The count is not held to
// FramePixels, so callers can ask for short or overlong frames: 100 pixels give 102 bytes. Gray
// values stop at 254, so 255 never occurs as a pixel.
Bytes Framed(std::size_t pixelCount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> gray(0, 254);
    Bytes frame{FrameStart};
    for (std::size_t i = 0; i < pixelCount; ++i)
        frame.push_back(static_cast<std::uint8_t>(gray(rng)));
    frame.push_back(FrameEnd);
    return frame;
}

// The left operand is taken by value, so it can be extended and returned without changing the
// caller's bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void Write(const std::filesystem::path& dir, const std::string& name, std::uint8_t layout,
           std::uint8_t clock, const Bytes& plan, const Bytes& stream) {
    const Bytes data = WriteFuzzInput(layout, clock, plan, stream);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both the open
    // and the write.
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

/// data as a Telnet server sends it: every 255 doubled.
Bytes Doubled(const Bytes& data) {
    Bytes doubled;
    for (const std::uint8_t byte : data) {
        doubled.push_back(byte);
        if (byte == TelnetIac) doubled.push_back(byte);
    }
    return doubled;
}

Bytes ComPortAnswer(std::uint8_t command, const Bytes& value) {
    return Bytes{TelnetIac, TelnetSb, TelnetComPort,
                 static_cast<std::uint8_t>(ComPortServerOffset + command)} +
           Doubled(value) + Bytes{TelnetIac, TelnetSe};
}

/// The seeds of fuzz_telnet: ser2net's opening and answers around frames,
/// negotiations and subnegotiations inside them, and the broken ones.
void WriteTelnetSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const Bytes opening{TelnetIac, TelnetWill, TelnetSuppressGoAhead,
                        TelnetIac, TelnetDo,   TelnetSuppressGoAhead,
                        TelnetIac, TelnetWill, TelnetEcho,
                        TelnetIac, TelnetDont, TelnetEcho,
                        TelnetIac, TelnetDo,   TelnetBinary,
                        TelnetIac, TelnetWill, TelnetBinary,
                        TelnetIac, TelnetDo,   TelnetComPort};
    const Bytes answers = ComPortAnswer(ComPortSetBaudRate, {0, 1, 0xC2, 0}) +
                          ComPortAnswer(ComPortSetDataSize, {8}) +
                          ComPortAnswer(ComPortSetParity, {ComPortParityNone}) +
                          ComPortAnswer(ComPortSetStopSize, {ComPortOneStopBit});
    const Bytes frames = Doubled(Frames(SimPattern::Moving, 2));
    Write(dir, "ser2net", 0, 0, {Chunk1024, 3, Chunk4096}, opening + answers + frames);
    Write(dir, "ser2net_bytewise", 0, 0, {1}, opening + answers + Doubled(Framed(40, 4)));

    const Bytes half(frames.begin(), frames.begin() + 3000);
    const Bytes rest(frames.begin() + 3000, frames.end());
    Write(dir, "inside_a_frame", 6, 0, {17, Chunk64},
          half + Bytes{TelnetIac, TelnetDo, TelnetComPort} +
              ComPortAnswer(ComPortSetBaudRate, {0, 0, 0xFF, 0xFF}) +
              Bytes{TelnetIac, TelnetWill, 24, TelnetIac, 241} + rest);
    Write(dir, "refused", 0, 0, {Chunk4096}, Bytes{TelnetIac, TelnetDont, TelnetComPort} + frames);
    Write(dir, "toggled", 0, 0, {2, 5},
          Bytes{TelnetIac, TelnetDo, TelnetComPort, TelnetIac, TelnetDont, TelnetComPort, TelnetIac,
                TelnetDo, TelnetComPort, TelnetIac, TelnetDont, TelnetBinary} +
              answers);
    Write(dir, "never_closed", 0, 0, {Chunk64},
          Bytes{TelnetIac, TelnetSb, TelnetComPort, 101} + Bytes(300, 7) +
              Bytes{TelnetIac, TelnetWill, TelnetEcho} + Doubled(Framed(20, 5)));
    Bytes iacs(64, TelnetIac);
    iacs.insert(iacs.end(), {TelnetIac, TelnetSb, TelnetComPort, 100, 's', TelnetIac, TelnetIac,
                             TelnetIac, TelnetSe, TelnetIac});
    Write(dir, "iac_runs", 7, 0, {1, 2, 3}, iacs);
}

} // namespace

void WritePlayer(const std::filesystem::path& dir, const std::string& name, std::uint8_t growth,
                 std::uint8_t indexKind, const Bytes& moves, const Bytes& body,
                 const std::string& index) {
    const Bytes data = WritePlayerInput(growth, indexKind, moves, body, index);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

/// Moves of the player's target: what, and a number for it (see PlayerInput.h).
std::uint8_t Move(unsigned what, unsigned how = 0) {
    return static_cast<std::uint8_t>(what + 8 * how);
}

void WritePlayerSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::uint8_t on = Move(0), back = Move(1), restart = Move(3), toggle = Move(4),
                       flatOut = Move(5, 4), loop = Move(6, 1), turns = Move(7);
    const Bytes three = Framed(FramePixels, 1) + Framed(FramePixels, 2) + Framed(FramePixels, 3);
    const std::string header = "serialcam-times 1 2026-12-21T23:29:17.123456Z\n";
    WritePlayer(dir, "frames_indexed", 0, 1,
                {on, on, on, back, Move(2, 15), restart, toggle, turns, toggle, on}, three,
                header + "0 0.000000\n6914 0.250000\n13828 0.500000\n");
    // A megabyte of end markers, stepped and played flat out.
    WritePlayer(dir, "end_markers", 8, 0, {toggle, on, on, on, flatOut, toggle, turns, turns},
                Bytes(4096, FrameEnd), "");
    // A frame, then sixteen gigabytes of nothing.
    WritePlayer(dir, "sparse", 0xE0, 0, {toggle, on, on, on, Move(2, 16), on, back},
                Framed(FramePixels, 4), "");
    // An index of one line a byte and no end marker.
    WritePlayer(dir, "dense_index", 4, 2, {toggle, on, on, Move(2, 20), on, restart},
                Bytes(4096, 7), "");
    // An index that ends well after two of 24 frames: three repeated eight times.
    WritePlayer(dir, "index_ends_early", 3, 1,
                {flatOut, loop, turns, turns, toggle, Move(2, 25), on}, three,
                header + "0 0.000000\n6914 0.250000\n");
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr,
                     "usage: %s <directory to write the seeds into> "
                     "[<directory for the Telnet layer's seeds> [<the player's>]]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    try {
        std::filesystem::create_directories(dir);

        Write(dir, "whole_frame", 0, 0x11, {}, Frames(SimPattern::Moving, 1));
        Write(dir, "frames_in_reads", RoomyLayout, 0x23, {Chunk64, 5, Chunk1024, Chunk4096, 1},
              Frames(SimPattern::Noise, 3));
        // The line goes away a thousand bytes into a frame; its rest, end
        // marker and all, comes before the next frame.
        Write(dir, "line_cut", 0, 0x24, {Chunk1024, 0, Chunk8192, Chunk8192},
              Frames(SimPattern::Moving, 2));
        Write(dir, "frame_bytewise", 0x09, 0x31, {1}, Frames(SimPattern::Counter, 1));
        FaultRates faults;
        faults.DropStart = faults.DropEnd = faults.Short = faults.Long = 0.3;
        faults.Noise = 0.5;
        faults.Flip = 1e-3;
        Write(dir, "line_faults", 0x40, 0x45, {Chunk4096, 77, Chunk8192, 3},
              Frames(SimPattern::Moving, 4, faults));

        Bytes startEnd;
        for (int i = 0; i < 32; ++i)
            startEnd.insert(startEnd.end(), {FrameStart, FrameEnd});
        Write(dir, "start_end_pairs", 0, 0x0F, {3}, startEnd);
        Write(dir, "surplus", 0x12, 0x21, {Chunk4096}, Framed(FramePixels + FrameWidth + 5, 1));
        Write(dir, "short_then_empty", 0, 0x52, {0, 0, 7},
              Framed(100, 2) + Bytes{FrameStart, FrameEnd});
        Write(dir, "all_starts_then_end", 0x80, 0x11, {Chunk4096},
              Bytes(2 * FramePixels, FrameStart) + Bytes{FrameEnd});
        Write(dir, "all_ends", 0, 0x11, {Chunk64}, Bytes(512, FrameEnd));

        std::mt19937 rng(3);
        Bytes noise(2048);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(rng());
        Write(dir, "noise", 0x3F, 0x7A, {7, Chunk64 + 2}, noise);

        if (argc >= 3) WriteTelnetSeeds(argv[2]);
        if (argc == 4) WritePlayerSeeds(argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
