#pragma once
// The bytes of the Telnet protocol and of its COM-PORT option that a client
// of a serial port served over the network meets: commands after IAC, the
// options serialcam takes, and the COM-PORT option's commands.

#include <cstdint>

inline constexpr std::uint8_t TelnetIac = 255;  ///< "interpret as command"; doubled in data
inline constexpr std::uint8_t TelnetDont = 254; ///< asks the other side not to use an option
inline constexpr std::uint8_t TelnetDo = 253;   ///< asks the other side to use an option
inline constexpr std::uint8_t TelnetWont = 252; ///< says this side will not use an option
inline constexpr std::uint8_t TelnetWill = 251; ///< offers to use an option on this side
inline constexpr std::uint8_t TelnetSb = 250;   ///< opens an option's subnegotiation
inline constexpr std::uint8_t TelnetSe = 240;   ///< closes it, after an IAC

inline constexpr std::uint8_t TelnetBinary = 0;          ///< 8-bit data, no line-end rules
inline constexpr std::uint8_t TelnetEcho = 1;            ///< the server echoes what it gets
inline constexpr std::uint8_t TelnetSuppressGoAhead = 3; ///< no GA after each turn
inline constexpr std::uint8_t TelnetComPort = 44;        ///< the remote serial port's settings

/// The COM-PORT option's commands as the client sends them; the server
/// answers each with the same command plus ComPortServerOffset.
inline constexpr std::uint8_t ComPortSignature = 0;
inline constexpr std::uint8_t ComPortSetBaudRate = 1; ///< 4 bytes, most significant first
inline constexpr std::uint8_t ComPortSetDataSize = 2; ///< 1 byte: 5 to 8 bits
inline constexpr std::uint8_t ComPortSetParity = 3;   ///< 1 byte: 1 none, 2 odd, 3 even, ...
inline constexpr std::uint8_t ComPortSetStopSize = 4; ///< 1 byte: 1 one, 2 two, 3 one and a half
inline constexpr std::uint8_t ComPortServerOffset = 100;

inline constexpr std::uint8_t ComPortParityNone = 1;
inline constexpr std::uint8_t ComPortOneStopBit = 1;
