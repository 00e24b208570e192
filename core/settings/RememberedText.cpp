#include "core/settings/RememberedText.h"

#include "core/text/PrintableText.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t LongestPort = 4096; // PATH_MAX

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// A value as QSettings writes one string: quoted or not, with C-style
/// escapes, a leading '@' doubled. nullopt for a list (a ',' outside
/// quotes) or a value of another type (@Variant(...), @ByteArray(...)).
std::optional<std::string> UnescapedValue(std::string_view raw) {
    std::string out;
    bool quoted = false;
    bool anyQuote = false;
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i++];
        if (c == '"') {
            quoted = !quoted;
            anyQuote = true;
        } else if (!quoted && c == ';') {
            break; // a comment to the end of the line
        } else if (!quoted && c == ',') {
            return std::nullopt;
        } else if (c == '\\' && i < raw.size()) {
            const char e = raw[i++];
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                char32_t code = 0;
                int digits = 0;
                for (; digits < 4 && i < raw.size() && HexValue(raw[i]) >= 0; ++digits, ++i)
                    code = code * 16 + HexValue(raw[i]);
                AppendUtf8(out, code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char32_t code = e - '0';
                    for (int digits = 1;
                         digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7';
                         ++digits, ++i)
                        code = code * 8 + (raw[i] - '0');
                    AppendUtf8(out, code);
                } else {
                    out += e; // \\, \", \', \? and any other
                }
            }
        } else {
            out += c;
        }
    }
    if (!anyQuote) out = std::string(Trimmed(out));
    if (out.rfind("@@", 0) == 0) return out.substr(1);
    if (!out.empty() && out[0] == '@') return std::nullopt;
    return out;
}

/// Why path is no port to take back, or empty.
std::string BadPort(const std::string& path) {
    if (path.size() > LongestPort) return "is longer than any path";
    if (path.find('\0') != std::string::npos) return "holds a NUL character";
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
    if (PrintableText(path) != path) return "holds characters that are not plain text";
    if (path.empty() || path[0] != '/') return "is not an absolute path";
    return {};
}

void AddRefusal(std::string& refused, const std::string& sentence) {
    refused += (refused.empty() ? "" : "; ") + sentence;
}

/// One key = value line of a group: its value as written and as meant
/// (nullopt for one that is no plain string: a list, another type).
struct SettingLine {
    std::string Key;
    std::string_view Raw;
    std::optional<std::string> Value;
};

/// The text's key = value lines of one group, in order.
std::vector<SettingLine> GroupOf(std::string_view text, std::string_view group) {
    std::vector<SettingLine> lines;
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line.substr(1, line.size() - 2) == group && line.back() == ']';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        const std::string_view raw = Trimmed(line.substr(equals + 1));
        lines.push_back({std::string(Trimmed(line.substr(0, equals))), raw, UnescapedValue(raw)});
    }
    return lines;
}

} // namespace

RememberedText ReadRememberedText(std::string_view text) {
    RememberedText read;
    std::string_view portRaw, baudRaw;
    std::optional<std::string> port, baud;
    for (const SettingLine& line : GroupOf(text, "line")) {
        if (line.Key == "port") portRaw = line.Raw, port = line.Value;
        if (line.Key == "baud") baudRaw = line.Raw, baud = line.Value;
    }
    if (!portRaw.empty()) {
        const std::string why = port ? BadPort(*port) : "is not a path";
        if (why.empty())
            read.Port = *port;
        else
            AddRefusal(read.Refused, "the remembered port '" +
                                         PrintableText(port ? *port : std::string(portRaw)) + "' " +
                                         why);
    }
    if (!baudRaw.empty()) {
        long long value = 0;
        const std::string digits = baud.value_or(std::string());
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (baud && !digits.empty() && error == std::errc() &&
            end == digits.data() + digits.size() && value >= LowestRememberedBaud &&
            value <= HighestRememberedBaud)
            read.Baud = static_cast<int>(value);
        else
            AddRefusal(read.Refused, "the remembered speed '" +
                                         PrintableText(baud ? *baud : std::string(baudRaw)) +
                                         "' is not one from " +
                                         std::to_string(LowestRememberedBaud) + " to " +
                                         std::to_string(HighestRememberedBaud) + " baud");
    }
    return read;
}

std::string WriteRememberedText(const std::string& port, int baud) {
    std::string value;
    bool quote = !port.empty() && (port.front() == ' ' || port.back() == ' ');
    if (!port.empty() && port[0] == '@') value += '@';
    for (const char c : port) {
        if (c == ';' || c == ',' || c == '=') quote = true;
        if (c == '\\' || c == '"') value += '\\';
        value += c;
    }
    if (quote) value = '"' + value + '"';
    return "[line]\nbaud=" + std::to_string(baud) + "\nport=" + value + "\n";
}

namespace {

struct WholeSetting {
    const char* Key;
    std::optional<int> RememberedInspector::*Field;
    int Lowest, Highest;
};

constexpr WholeSetting WholeSettings[] = {
    {"x", &RememberedInspector::X, -100000, 100000},
    {"y", &RememberedInspector::Y, -100000, 100000},
    {"width", &RememberedInspector::Width, 200, 10000},
    {"height", &RememberedInspector::Height, 200, 10000},
    {"zoom", &RememberedInspector::Zoom, 0, 64},
    {"low", &RememberedInspector::Low, 0, 255},
    {"high", &RememberedInspector::High, 0, 255},
    {"history", &RememberedInspector::HistoryBound, 1, 100000},
};

struct NamedSetting {
    const char* Key;
    std::optional<std::string> RememberedInspector::*Field;
    std::array<const char*, 4> Names; ///< nullptr after the last
};

constexpr NamedSetting NamedSettings[] = {
    {"palette", &RememberedInspector::Palette, {"gray", "inverted", "viridis", "iron"}},
    {"contrast", &RememberedInspector::Contrast, {"sent", "stretch", "fixed", nullptr}},
};

struct SwitchSetting {
    const char* Key;
    std::optional<bool> RememberedInspector::*Field;
};

constexpr SwitchSetting SwitchSettings[] = {
    {"grid", &RememberedInspector::Grid},
    {"mirrored", &RememberedInspector::Mirrored},
};

} // namespace

RememberedInspector ReadRememberedInspector(std::string_view text) {
    RememberedInspector read;
    for (const auto& entry : GroupOf(text, "inspector")) {
        const std::string& key = entry.Key;
        const std::optional<std::string>& value = entry.Value;
        const std::string shown = PrintableText(value.value_or("?"));
        auto refuse = [&](const std::string& wanted) {
            AddRefusal(read.Refused, "the inspector's remembered " + PrintableText(key) + " '" +
                                         shown + "' is not " + wanted);
        };
        for (const WholeSetting& setting : WholeSettings) {
            if (key != setting.Key) continue;
            long long number = 0;
            const std::string digits = value.value_or(std::string());
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (value && !digits.empty() && error == std::errc() &&
                end == digits.data() + digits.size() && number >= setting.Lowest &&
                number <= setting.Highest)
                read.*setting.Field = static_cast<int>(number);
            else
                refuse("a whole number from " + std::to_string(setting.Lowest) + " to " +
                       std::to_string(setting.Highest));
        }
        for (const NamedSetting& setting : NamedSettings) {
            if (key != setting.Key) continue;
            std::string names;
            bool known = false;
            for (const char* name : setting.Names) {
                if (!name) break;
                known |= value == name;
                names += (names.empty() ? "" : ", ") + std::string(name);
            }
            if (known)
                read.*setting.Field = *value;
            else
                refuse("one of " + names);
        }
        for (const SwitchSetting& setting : SwitchSettings) {
            if (key != setting.Key) continue;
            if (value == "true" || value == "false")
                read.*setting.Field = value == "true";
            else
                refuse("true or false");
        }
    }
    return read;
}

std::string WriteRememberedInspector(const RememberedInspector& settings) {
    std::string text;
    for (const WholeSetting& setting : WholeSettings) {
        const std::optional<int>& value = settings.*setting.Field;
        if (value && *value >= setting.Lowest && *value <= setting.Highest)
            text += std::string(setting.Key) + "=" + std::to_string(*value) + "\n";
    }
    for (const NamedSetting& setting : NamedSettings) {
        const std::optional<std::string>& value = settings.*setting.Field;
        for (const char* name : setting.Names)
            if (name && value == name) text += std::string(setting.Key) + "=" + name + "\n";
    }
    for (const SwitchSetting& setting : SwitchSettings)
        if (const std::optional<bool>& value = settings.*setting.Field)
            text += std::string(setting.Key) + (*value ? "=true\n" : "=false\n");
    return text.empty() ? text : "[inspector]\n" + text;
}
