/*
 * Splits a typed address into scheme, host and port with string views over the caller's text, and
 * copies the parts into a NetworkAddress once they have passed. ParseNetworkAddress() checks from
 * left to right and returns at the first fault, so its advice names the leftmost thing to mend and
 * later steps may rely on what earlier ones found. The helpers above it judge single parts and
 * keep no state. ShortName() goes the other way and relies on the host forms the parser lets
 * through.
 */
#include "core/network/NetworkAddress.h"

#include "core/text/PrintableText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace {

constexpr std::string_view Separator = "://";

// The cast matters: isalpha() is undefined for a negative char, which bytes above 127 are where
// char is signed.
bool IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Quoted(std::string_view text) {
    return "'" + PrintableText(text) + "'";
}

/// Whether text is four decimal numbers from 0 to 255 with dots between.
bool IsIpv4(std::string_view text) {
    in_addr address;
    // inet_pton takes exactly the dotted quad, without the short and octal
    // forms inet_aton also reads.
    return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

// The text is copied into a string because inet_pton() reads up to a null, and a view into the
// middle of an address has none at its end.
bool IsIpv6(std::string_view text) {
    in6_addr address;
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

/// Whether text is a host name: labels of letters, digits, '-' and '_'
/// (which local names carry, though DNS has none), 1 to 63 long, not
/// opening or closing with '-', and dots between, 253 characters at most;
/// the last label not all digits, which only an IPv4 address has.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        // With no further dot, find() gives npos and min() turns it into the text's end, so the
        // last label is cut like the others. A closing dot leaves an empty last label, which is
        // refused.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '_') return false;
        if (dot == text.size()) return !std::all_of(label.begin(), label.end(), IsDigit);
        start = dot + 1;
    }
}

ParsedNetworkAddress Refused(std::string advice) {
    return {std::nullopt, std::move(advice)};
}

} // namespace

bool IsNetworkAddress(std::string_view text) {
    // The first "://" ends the scheme, which must open with a letter, so "/dev/ttyUSB0" and
    // "://host" are both turned down.
    const std::size_t end = text.find(Separator);
    if (end == std::string_view::npos || end == 0 || !IsLetter(text[0])) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

ParsedNetworkAddress ParseNetworkAddress(std::string_view text) {
    const std::string typed = Quoted(text);
    if (!IsNetworkAddress(text))
        return Refused(typed + " is no network address: write rfc2217://HOST:PORT or " +
                       "socket://HOST:PORT");
    NetworkAddress address;
    address.Typed = std::string(text);

    const std::size_t schemeEnd = text.find(Separator);
    const std::string_view scheme = text.substr(0, schemeEnd);
    if (SameLetters(scheme, "rfc2217"))
        address.Protocol = NetworkProtocol::Telnet;
    else if (SameLetters(scheme, "socket"))
        address.Protocol = NetworkProtocol::Raw;
    else
        return Refused(typed + " is no port serialcam can reach: write rfc2217://HOST:PORT for " +
                       "a port served by ser2net's telnet(rfc2217) accepter, or " +
                       "socket://HOST:PORT for one served as raw TCP");
    const std::string_view rest = text.substr(schemeEnd + Separator.size());
    // Built from the scheme as typed, so the examples in the advice below show the form the user
    // was already writing.
    const std::string form = std::string(scheme) + "://";
    const std::string example = form + "raspberrypi:7000";

    std::string_view host;
    std::string_view after;
    bool bracketed = false;
    if (!rest.empty() && rest.front() == '[') {
        // Colons inside the brackets belong to the host, so the port is looked for only after the
        // closing one.
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return Refused(typed + " opens a bracket around its host and never closes it: " +
                           "write an IPv6 address as " + form + "[::1]:7000");
        host = rest.substr(1, close - 1);
        after = rest.substr(close + 1);
        bracketed = true;
    } else {
        const std::size_t end = rest.find_first_of(":/?#");
        host = rest.substr(0, end);
        after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // Only colons before a path, query or fragment count. Without this check "::1:7000" would
        // give an empty host below and the misleading advice that none was named.
        const std::string_view hostAndPort = rest.substr(0, rest.find_first_of("/?#"));
        if (std::count(hostAndPort.begin(), hostAndPort.end(), ':') > 1)
            return Refused(typed + " has more than one colon: write an IPv6 address in " +
                           "brackets, as in " + form + "[::1]:7000");
    }

    if (host.empty())
        return Refused(typed + " names no host: write the name or address of the machine " +
                       "that serves the port before the colon, as in " + example);
    // Brackets admit an IPv6 address and nothing else; without them the host may be an IPv4
    // address or a name.
    if (bracketed ? !IsIpv6(host) : !IsIpv4(host) && !IsHostName(host)) {
        // Only chooses the wording: a host of digits and dots was surely meant as an IPv4 address.
        const bool numeric =
            std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
        const char* what = bracketed ? "an IPv6 address"
                           : numeric ? "an IPv4 address"
                                     : "a host name (letters, digits, '-', '_' and dots)";
        return Refused(typed + " has " + Quoted(host) + " as its host, which is not " + what +
                       ": check how it is written");
    }

    // Catches an absent port in each form: nothing after the host, a lone colon, text that opens
    // with no colon, and a colon followed at once by '/', '?' or '#'.
    if (after.size() < 2 || after.front() != ':' || after.find_first_of("/?#") == 1)
        return Refused(typed + " has no port number: add the TCP port the server listens on " +
                       "after a colon, as in " + example);
    // For ":7000/x" the slash is at 5, so digits is "7000" and tail "/x". With no such character
    // the count is huge and substr() stops at the end.
    const std::string_view digits = after.substr(1, after.find_first_of("/?#", 1) - 1);
    const std::string_view tail = after.substr(1 + digits.size());
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
    long value = 0;
    // Capping at 65536 keeps any number of digits from overflowing and still fails the range
    // check: 99999 goes 9, 99, 999, 9999, 65536, and further digits leave it there.
    if (allDigits)
        for (const char c : digits)
            value = std::min(value * 10 + (c - '0'), 65536L);
    if (!allDigits || value < 1 || value > 65535)
        return Refused(typed + " has " + Quoted(digits) +
                       " as its port number, which is not a number from 1 to 65535: write the " +
                       "TCP port the server listens on, as in " + example);
    if (!tail.empty())
        return Refused(typed + " has " + Quoted(tail) +
                       " after its port number: leave it out (serialcam sets the remote " +
                       "port's speed itself and takes no options in the address)");

    address.Host = std::string(host);
    address.Port = static_cast<std::uint16_t>(value);
    return {std::move(address), {}};
}

std::string ShortName(const NetworkAddress& address) {
    // Neither a host name nor an IPv4 address can hold a colon, so one marks an IPv6 host.
    const bool ipv6 = address.Host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}
