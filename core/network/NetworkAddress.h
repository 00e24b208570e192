#pragma once
// A serial port served over the network, as a user types it:
// rfc2217://HOST:PORT (Telnet with the COM-PORT option, as ser2net serves
// it) or socket://HOST:PORT (the line's bytes as they come over TCP), the
// forms serial tools know. HOST is a name, an IPv4 address or an IPv6
// address in brackets. Uses no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// How the port's bytes come.
enum class NetworkProtocol : std::uint8_t {
    Telnet, ///< rfc2217://: Telnet, the remote port's speed set by the client
    Raw,    ///< socket://: plain TCP
};

struct NetworkAddress {
    NetworkProtocol Protocol = NetworkProtocol::Raw;
    std::string Host; ///< a name or an address, as typed, an IPv6 one without its brackets
    std::uint16_t Port = 0;
    std::string Typed; ///< the whole address as typed, which is what is remembered
};

/// The address typed, or why it is none.
struct ParsedNetworkAddress {
    std::optional<NetworkAddress> Address;
    /// One sentence of advice naming what was typed and saying how to write
    /// it; empty when the address was taken.
    std::string Advice;
};

/// Whether text is meant as a network address rather than a device's path:
/// it opens with a URL's scheme and "://" (any scheme, so that one serialcam
/// does not take is told as such rather than looked for as a file).
bool IsNetworkAddress(std::string_view text);

/// Reads an address that IsNetworkAddress() takes: the scheme in any case,
/// then HOST, a colon and a port from 1 to 65535, and nothing after it.
ParsedNetworkAddress ParseNetworkAddress(std::string_view text);

/// The address's name in titles and the panel: HOST:PORT, an IPv6 host in brackets.
std::string ShortName(const NetworkAddress& address);
