/*
 * Walks the text front to back, one UTF-8 sequence at a time, and either copies its bytes
 * unchanged or writes an ASCII escape for it. Each round removes at least one byte, so the loop
 * ends on any input.
 */
#include "core/text/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace {

/// The length of the UTF-8 sequence at the front of bytes and its code
/// point, or 0 when it is not a valid, shortest-form sequence.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked: bytes must not be empty, which the caller's loop condition
    // ensures.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. E0 80 AF gives 0x2F, below
    // the least 0x800 for three bytes, so it comes out as \xe0\x80\xaf.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

/// Characters that move the cursor, change how later text is shown or read,
/// or split a line where none is.
bool ActsOnTerminal(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, char32_t c) {
    char escape[16];
    switch (c) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    // The highest code point escaped is 0x2069, so four hex digits suffice and the buffer has room
    // to spare.
    if (c < 0x80)
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
    else
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    out += escape;
}

} // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, c);
        if (length == 0) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[0])));
            out += escape;
            // Only the lead byte goes, so decoding resumes at the very next one: C3 41 becomes
            // \xc3 followed by a plain A.
            text.remove_prefix(1);
            continue;
        }
        if (ActsOnTerminal(c))
            AppendEscape(out, c);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}
