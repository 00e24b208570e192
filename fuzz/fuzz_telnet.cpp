// Arbitrary bytes as what a Telnet server sends a client of the serial port
// it serves, cut into reads by a plan (fuzz/FuzzInput.h; the layout byte
// picks the speed asked of the remote port, the clock byte is unused, and a
// cut is an empty read). The server may be any program on the network.
//
// What is checked:
// - no read gives more of the line's bytes than it brought;
// - the stream read in the plan's pieces, in one piece and byte by byte
//   gives the same bytes, the same answers and the same states;
// - a stream with no 255 comes out as it went in, and nothing is answered;
// - the stream sent as a server sends the line's bytes (every 255 doubled)
//   comes out as the stream;
// - everything sent is the opening, the settings and answers no longer in
//   all than what the server sent.

#include "core/network/TelnetCodec.h"
#include "core/network/TelnetCodes.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Speeds to ask for; the last two have a 255 in them, doubled when sent.
constexpr std::array<std::uint32_t, 8> Speeds{115200, 9600,    57600, 230400,
                                              1,      4000000, 65535, 0xFFFFFFFF};

/// The opening and the settings, the most a codec sends unasked.
constexpr std::size_t MostUnasked = 15 + 14 + 3 * 7;

/// What a codec made of a stream.
struct Outcome {
    Bytes data;
    Bytes sent;
    ComPortOption option;
    RemoteSpeed speed;
    RemoteAnswer framing;
};

void Take(TelnetCodec& codec, std::span<const std::uint8_t> read, Outcome& outcome) {
    Bytes bytes(read.begin(), read.end());
    const std::size_t length = codec.Receive(bytes);
    Check(length <= read.size(), "no read gives more bytes than it brought");
    outcome.data.insert(outcome.data.end(), bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const Bytes sent = codec.TakeToSend();
    outcome.sent.insert(outcome.sent.end(), sent.begin(), sent.end());
}

void Finish(const TelnetCodec& codec, Outcome& outcome) {
    outcome.option = codec.Option();
    outcome.speed = codec.Speed();
    outcome.framing = codec.Framing();
}

bool Same(const Outcome& a, const Outcome& b) {
    return a.data == b.data && a.sent == b.sent && a.option == b.option &&
           a.speed.Answer == b.speed.Answer && a.speed.Asked == b.speed.Asked &&
           a.speed.Reported == b.speed.Reported && a.framing == b.framing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzInput input = ReadFuzzInput({data, size});
    const std::uint32_t baud = Speeds[input.Layout % Speeds.size()];
    const std::span<const std::uint8_t> stream = input.Stream;

    Outcome planned;
    {
        TelnetCodec codec(baud);
        ForEachChunk(
            input, [&](std::span<const std::uint8_t> read) { Take(codec, read, planned); }, [] {});
        Finish(codec, planned);
    }
    Outcome whole;
    {
        TelnetCodec codec(baud);
        Take(codec, stream, whole);
        Finish(codec, whole);
    }
    Outcome bytewise;
    {
        TelnetCodec codec(baud);
        for (std::size_t i = 0; i < stream.size(); ++i)
            Take(codec, stream.subspan(i, 1), bytewise);
        Take(codec, {}, bytewise);
        Finish(codec, bytewise);
    }
    Check(Same(planned, whole), "the plan's pieces give what one piece gives");
    Check(Same(bytewise, whole), "single bytes give what one piece gives");
    Check(whole.sent.size() <= MostUnasked + stream.size(),
          "no more is answered than the server sent");

    if (std::find(stream.begin(), stream.end(), TelnetIac) == stream.end()) {
        Check(std::equal(whole.data.begin(), whole.data.end(), stream.begin(), stream.end()),
              "a stream with no 255 comes out as it went in");
        Check(whole.sent == TelnetCodec(baud).TakeToSend(), "a stream with no 255 is not answered");
        Check(whole.option == ComPortOption::Offered, "a stream with no 255 answers no offer");
    }

    Bytes doubled;
    doubled.reserve(stream.size() * 2);
    for (const std::uint8_t byte : stream) {
        doubled.push_back(byte);
        if (byte == TelnetIac) doubled.push_back(byte);
    }
    Outcome sentAsData;
    TelnetCodec codec(baud);
    Take(codec, doubled, sentAsData);
    Check(std::equal(sentAsData.data.begin(), sentAsData.data.end(), stream.begin(), stream.end()),
          "the line's bytes sent with every 255 doubled come out as they were");
    return 0;
}
