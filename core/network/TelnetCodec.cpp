#include "core/network/TelnetCodec.h"

#include "core/network/TelnetCodes.h"

#include <cstring>

namespace {

constexpr std::uint8_t DataSize = 8;
constexpr std::array<std::uint8_t, 3> WantedFraming{DataSize, ComPortParityNone, ComPortOneStopBit};

} // namespace

TelnetCodec::TelnetCodec(std::uint32_t baud) : askedBaud_(baud) {
    // Offered at once rather than waiting for the server's offers: the
    // COM-PORT option is the client's to offer, and a server may wait for it.
    for (const std::uint8_t option : {TelnetBinary, TelnetSuppressGoAhead, TelnetComPort}) {
        *Ours(option) = Side::WantYes;
        SendCommand(TelnetWill, option);
    }
    for (const std::uint8_t option : {TelnetBinary, TelnetSuppressGoAhead}) {
        *Theirs(option) = Side::WantYes;
        SendCommand(TelnetDo, option);
    }
}

std::size_t TelnetCodec::Receive(std::span<std::uint8_t> read) {
    std::uint8_t* const bytes = read.data();
    const std::size_t size = read.size();
    // Bytes are written at out, never ahead of in: each one taken out of
    // the stream leaves a gap that the rest moves into.
    std::size_t in = 0, out = 0;
    while (in < size) {
        if (stage_ == Stage::Data) {
            const void* iac = std::memchr(bytes + in, TelnetIac, size - in);
            const std::size_t end =
                iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes)
                    : size;
            if (out != in) std::memmove(bytes + out, bytes + in, end - in);
            out += end - in;
            in = end;
            if (in < size) {
                stage_ = Stage::Command;
                ++in;
            }
            continue;
        }
        const std::uint8_t byte = bytes[in++];
        switch (stage_) {
        case Stage::Data:
            break;
        case Stage::Command:
            if (byte == TelnetIac) {
                bytes[out++] = TelnetIac;
                stage_ = Stage::Data;
            } else {
                Command(byte);
            }
            break;
        case Stage::Option:
            stage_ = Stage::Data;
            Negotiate(verb_, byte);
            break;
        case Stage::Sub:
            if (byte == TelnetIac) {
                stage_ = Stage::SubCommand;
            } else if (subLength_ < SubLimit) {
                sub_[subLength_++] = byte;
            } else {
                subTooLong_ = true;
            }
            break;
        case Stage::SubCommand:
            if (byte == TelnetIac) {
                stage_ = Stage::Sub;
                if (subLength_ < SubLimit)
                    sub_[subLength_++] = byte;
                else
                    subTooLong_ = true;
            } else if (byte == TelnetSe) {
                stage_ = Stage::Data;
                Subnegotiation();
            } else {
                // Any other command cannot stand inside a subnegotiation: it
                // was never closed. It is dropped and the command taken, so a
                // server that forgot its IAC SE loses the subnegotiation
                // rather than the line.
                Command(byte);
            }
            break;
        }
    }
    return out;
}

void TelnetCodec::Command(std::uint8_t command) {
    switch (command) {
    case TelnetWill:
    case TelnetWont:
    case TelnetDo:
    case TelnetDont:
        verb_ = command;
        stage_ = Stage::Option;
        break;
    case TelnetSb:
        subLength_ = 0;
        subTooLong_ = false;
        stage_ = Stage::Sub;
        break;
    default:
        // NOP, GA, DM, BRK and the rest mean nothing to a byte stream.
        stage_ = Stage::Data;
        break;
    }
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option) {
    // The verbs that ask about our side, DO and DONT, are answered with
    // WILL or WONT, and those about theirs the other way round.
    const bool aboutUs = verb == TelnetDo || verb == TelnetDont;
    const bool enable = verb == TelnetDo || verb == TelnetWill;
    const std::uint8_t yes = aboutUs ? TelnetWill : TelnetDo;
    const std::uint8_t no = aboutUs ? TelnetWont : TelnetDont;
    Side* side = aboutUs ? Ours(option) : Theirs(option);
    if (!side) {
        // Refused: it stays off, and only a request to turn it on is answered.
        if (enable) SendCommand(no, option);
        return;
    }
    if (enable) {
        if (*side == Side::No) SendCommand(yes, option);
        // Yes already: an answer to our own request, or said twice; either
        // way answering would start a loop.
        if (*side != Side::Yes) {
            *side = Side::Yes;
            if (aboutUs && option == TelnetComPort) SendSettings();
        }
    } else {
        // An option on is answered when turned off; one we asked for is refused.
        if (*side == Side::Yes) SendCommand(no, option);
        *side = Side::No;
    }
}

void TelnetCodec::Subnegotiation() {
    if (subTooLong_ || subLength_ < 2 || sub_[0] != TelnetComPort) return;
    const std::uint8_t* value = sub_.data() + 2;
    const std::size_t length = subLength_ - 2;
    switch (sub_[1]) {
    case ComPortServerOffset + ComPortSetBaudRate:
        if (length != 4) return;
        reportedBaud_ = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                        std::uint32_t{value[2]} << 8 | value[3];
        if (baudPending_ > 0) --baudPending_;
        break;
    case ComPortServerOffset + ComPortSetDataSize:
    case ComPortServerOffset + ComPortSetParity:
    case ComPortServerOffset + ComPortSetStopSize:
        if (length != 1) return;
        reportedFraming_[sub_[1] - ComPortServerOffset - ComPortSetDataSize] = value[0];
        if (framingPending_ > 0) --framingPending_;
        break;
    default:
        // The server's signature, line and modem states, flow control: a
        // byte stream needs none of them.
        break;
    }
}

void TelnetCodec::SetBaud(std::uint32_t baud) {
    askedBaud_ = baud;
    if (ourComPort_ == Side::Yes) SendBaud();
}

std::vector<std::uint8_t> TelnetCodec::TakeToSend() {
    std::vector<std::uint8_t> taken;
    taken.swap(toSend_);
    return taken;
}

ComPortOption TelnetCodec::Option() const {
    switch (ourComPort_) {
    case Side::WantYes:
        return ComPortOption::Offered;
    case Side::Yes:
        return ComPortOption::Agreed;
    case Side::No:
        break;
    }
    return ComPortOption::Refused;
}

RemoteSpeed TelnetCodec::Speed() const {
    RemoteSpeed speed;
    speed.Asked = askedBaud_;
    speed.Reported = reportedBaud_;
    if (!settingsSent_ || sentBaud_ != askedBaud_)
        speed.Answer = RemoteAnswer::NotAsked;
    else if (baudPending_ > 0)
        speed.Answer = RemoteAnswer::Waiting;
    else
        speed.Answer = reportedBaud_ == askedBaud_ ? RemoteAnswer::Agreed : RemoteAnswer::Differs;
    return speed;
}

RemoteAnswer TelnetCodec::Framing() const {
    if (!settingsSent_) return RemoteAnswer::NotAsked;
    if (framingPending_ > 0) return RemoteAnswer::Waiting;
    return reportedFraming_ == WantedFraming ? RemoteAnswer::Agreed : RemoteAnswer::Differs;
}

void TelnetCodec::SendCommand(std::uint8_t verb, std::uint8_t option) {
    toSend_.insert(toSend_.end(), {TelnetIac, verb, option});
}

void TelnetCodec::SendSetting(std::uint8_t command, std::span<const std::uint8_t> value) {
    toSend_.insert(toSend_.end(), {TelnetIac, TelnetSb, TelnetComPort, command});
    for (const std::uint8_t byte : value) {
        toSend_.push_back(byte);
        if (byte == TelnetIac) toSend_.push_back(byte);
    }
    toSend_.insert(toSend_.end(), {TelnetIac, TelnetSe});
}

void TelnetCodec::SendBaud() {
    const std::uint32_t baud = askedBaud_;
    const std::array<std::uint8_t, 4> value{
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    SendSetting(ComPortSetBaudRate, value);
    sentBaud_ = baud;
    ++baudPending_;
}

void TelnetCodec::SendSettings() {
    // The remote port keeps them while the connection lasts, so an option
    // turned off and on again is sent only a speed asked for meanwhile:
    // sending all again would let a server make us send far more than it sends.
    if (settingsSent_) {
        if (sentBaud_ != askedBaud_) SendBaud();
        return;
    }
    settingsSent_ = true;
    SendBaud();
    for (std::size_t i = 0; i < WantedFraming.size(); ++i)
        SendSetting(static_cast<std::uint8_t>(ComPortSetDataSize + i), {&WantedFraming[i], 1});
    framingPending_ = static_cast<int>(WantedFraming.size());
}

TelnetCodec::Side* TelnetCodec::Ours(std::uint8_t option) {
    switch (option) {
    case TelnetBinary:
        return &ourBinary_;
    case TelnetSuppressGoAhead:
        return &ourGoAhead_;
    case TelnetComPort:
        return &ourComPort_;
    default:
        return nullptr;
    }
}

TelnetCodec::Side* TelnetCodec::Theirs(std::uint8_t option) {
    switch (option) {
    case TelnetBinary:
        return &theirBinary_;
    case TelnetSuppressGoAhead:
        return &theirGoAhead_;
    default:
        return nullptr;
    }
}
