#pragma once
// The client's side of a Telnet connection to a serial port served over the
// network with the COM-PORT option (ser2net's telnet(rfc2217) accepter), as
// a codec of byte streams: what the socket read goes in, the line's own
// bytes come out, and what the server must be told waits to be sent. It
// never waits, reads or writes by itself, so whoever owns the socket drives
// it from its event loop and decides with a timer of its own how long an
// answer may take.
//
// Options taken: COM-PORT on our side, BINARY and SUPPRESS-GO-AHEAD both
// ways; every other is refused. An option's state changes only on a request
// that would change it, and only a change is answered, so two sides never
// answer each other for ever.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// Where the COM-PORT option stands.
enum class ComPortOption : std::uint8_t {
    Offered, ///< offered, no answer yet: the server may never give one
    Agreed,  ///< the server takes it: the remote port's settings were sent
    Refused, ///< the server refused it (or turned it off): the port runs as the server set it
};

/// Where a setting asked of the remote port stands.
enum class RemoteAnswer : std::uint8_t {
    NotAsked, ///< not sent (yet): the option is not agreed
    Waiting,  ///< sent, the server has not answered every request
    Agreed,   ///< the server answered with what was asked
    Differs,  ///< the server answered with something else
};

/// The remote port's speed as asked and as the server reported it.
struct RemoteSpeed {
    RemoteAnswer Answer = RemoteAnswer::NotAsked;
    std::uint32_t Asked = 0;    ///< baud
    std::uint32_t Reported = 0; ///< baud; 0 until the server reported one
};

class TelnetCodec {
  public:
    /// A connection whose remote port is to run at baud (above 0: a speed of
    /// 0 only asks the server for its own) with 8 data bits, no parity and
    /// one stop bit. The opening offers wait in TakeToSend(); send them as
    /// soon as the connection is made.
    explicit TelnetCodec(std::uint32_t baud);

    /// Undoes the Telnet layer of one read, in place: the line's bytes end up
    /// at the front of read, and their number is returned (never more than
    /// read.size()). Each IAC IAC becomes one 255; commands, negotiations and
    /// subnegotiations are taken out and acted on, and what they call for
    /// waits in TakeToSend(). The state between reads is kept, so any cut of
    /// the stream into reads gives the same bytes.
    std::size_t Receive(std::span<std::uint8_t> read);

    /// Asks the remote port for another speed: sent at once while the option
    /// is agreed, else when it comes to be.
    void SetBaud(std::uint32_t baud);

    /// The bytes to send to the server now, which the caller then owns; none
    /// when there is nothing to say. Every request ever queued comes from the
    /// opening, the settings (once) and SetBaud(), and every answer from a
    /// request of the server's, at most as long as the request.
    std::vector<std::uint8_t> TakeToSend();

    /// What the server made of the COM-PORT option so far.
    ComPortOption Option() const;
    /// The speed last asked for and where its answer stands.
    RemoteSpeed Speed() const;
    /// Data size 8, no parity, one stop bit, as one.
    RemoteAnswer Framing() const;

  private:
    /// An option's state on one side.
    enum class Side : std::uint8_t { No, WantYes, Yes };
    /// What Receive() is in the middle of.
    enum class Stage : std::uint8_t { Data, Command, Option, Sub, SubCommand };
    /// A subnegotiation's bytes after IAC SB, IAC IAC undone. The longest
    /// the option sends is 6 bytes; longer ones are ignored, never stored.
    static constexpr std::size_t SubLimit = 64;

    void Command(std::uint8_t command);
    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation();
    void SendCommand(std::uint8_t verb, std::uint8_t option);
    void SendSetting(std::uint8_t command, std::span<const std::uint8_t> value);
    void SendBaud();
    void SendSettings();
    /// The state of an option we take on our side or theirs; none for one we refuse.
    Side* Ours(std::uint8_t option);
    Side* Theirs(std::uint8_t option);

    std::vector<std::uint8_t> toSend_;
    Stage stage_ = Stage::Data;
    std::uint8_t verb_ = 0;
    std::array<std::uint8_t, SubLimit> sub_{};
    std::size_t subLength_ = 0;
    bool subTooLong_ = false;

    // Our side (WILL, answered by DO or DONT) of BINARY, SGA and COM-PORT,
    // and theirs (DO, answered by WILL or WONT) of BINARY and SGA; every
    // other option stays off on both sides, and so needs no state.
    Side ourBinary_ = Side::No, ourGoAhead_ = Side::No, ourComPort_ = Side::No;
    Side theirBinary_ = Side::No, theirGoAhead_ = Side::No;
    bool settingsSent_ = false;

    std::uint32_t askedBaud_;
    std::uint32_t sentBaud_ = 0;
    std::uint32_t reportedBaud_ = 0;
    int baudPending_ = 0;
    std::array<std::uint8_t, 3> reportedFraming_{}; ///< data size, parity, stop size; 0 unknown
    int framingPending_ = 0;
};
