#include "core/settings/RememberedText.h"

#include "core/network/NetworkAddress.h"

#include "core/text/PrintableText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t LongestPort = 4096; // PATH_MAX

/// How much of a value refused is quoted back: enough to find it by.
constexpr std::size_t LongestQuoted = 64;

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
    // A port served over the network is remembered as typed, the name and not its address.
    if (IsNetworkAddress(path))
        return ParseNetworkAddress(path).Address ? "" : "is no network address serialcam takes";
    if (path.empty() || path[0] != '/') return "is not an absolute path";
    return {};
}

/// value as the user finds it in the file: printable, and only its start
/// when it is long, cut where no character is split.
std::string Quoted(std::string_view value) {
    if (value.size() <= LongestQuoted) return PrintableText(value);
    std::size_t cut = LongestQuoted;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return PrintableText(value.substr(0, cut)) + "...";
}

/// 5999 as "5,999".
std::string Counted(std::size_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

/// The refusals of one reading, one line for each key: a file of thousands
/// of bad lines is told in as many lines as it has keys we know.
class Refusals {
  public:
    void Add(const std::string& key, std::string sentence) {
        const auto [at, isNew] = byKey_.try_emplace(key, order_.size());
        if (isNew)
            order_.push_back({std::move(sentence), 0});
        else
            ++order_[at->second].More;
    }
    std::string Text() const {
        std::string text;
        for (const Refusal& refusal : order_) {
            text += (text.empty() ? "" : "\n") + refusal.First;
            if (refusal.More > 0) text += " (and " + Counted(refusal.More) + " more like it)";
        }
        return text;
    }

  private:
    struct Refusal {
        std::string First;
        std::size_t More;
    };
    std::map<std::string, std::size_t> byKey_;
    std::vector<Refusal> order_;
};

/// One line of the text, as the reader and the writer both see it.
struct TextLine {
    std::string_view Whole;   ///< as written, with its newline if it has one
    std::string_view Content; ///< without the blanks around it
};

/// The text's lines in order; the last one may lack its newline.
std::vector<TextLine> LinesOf(std::string_view text) {
    std::vector<TextLine> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back({text.substr(0, length), Trimmed(text.substr(0, newline))});
        text.remove_prefix(length);
    }
    return lines;
}

bool IsComment(std::string_view content) {
    return content.empty() || content[0] == ';' || content[0] == '#';
}

/// Whether content opens a group, and then whether it is that group.
std::optional<bool> OpensGroup(std::string_view content, std::string_view group) {
    if (IsComment(content) || content[0] != '[') return std::nullopt;
    return content.substr(1, content.size() - 2) == group && content.back() == ']';
}

/// One key = value line of a group: its value as written and as meant
/// (nullopt for one that is no plain string: a list, another type).
struct SettingLine {
    std::string Key;
    std::string_view Raw;
    std::optional<std::string> Value;
    std::size_t Line; ///< its place among the text's lines
};

/// The key = value lines of one group, in order, also of a group that
/// comes in several parts.
std::vector<SettingLine> GroupOf(const std::vector<TextLine>& text, std::string_view group) {
    std::vector<SettingLine> lines;
    bool inGroup = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view line = text[i].Content;
        if (IsComment(line)) continue;
        if (const std::optional<bool> opens = OpensGroup(line, group)) {
            inGroup = *opens;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        const std::string_view raw = Trimmed(line.substr(equals + 1));
        lines.push_back(
            {std::string(Trimmed(line.substr(0, equals))), raw, UnescapedValue(raw), i});
    }
    return lines;
}

std::vector<SettingLine> GroupOf(std::string_view text, std::string_view group) {
    return GroupOf(LinesOf(text), group);
}

/// Where a comment starts in a value as written, by UnescapedValue's
/// rules; its size when there is none.
std::size_t CommentIn(std::string_view raw) {
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"')
            quoted = !quoted;
        else if (raw[i] == '\\')
            ++i;
        else if (!quoted && raw[i] == ';')
            return i;
    }
    return raw.size();
}

/// A value to write, as the file gives it.
struct Setting {
    std::string Key;
    std::string Written;
};

/// line (a key = value line) with its value written anew: the key, the
/// blanks and a comment after the value as they were.
std::string Rewritten(const TextLine& line, const std::string& written) {
    const std::size_t start = static_cast<std::size_t>(line.Content.data() - line.Whole.data());
    const std::string_view content = line.Content;
    const std::size_t valueAt = content.find_first_not_of(" \t", content.find('=') + 1);
    std::string out(line.Whole.substr(0, start));
    if (valueAt == std::string_view::npos) {
        out.append(content).append(written);
    } else {
        const std::string_view raw = content.substr(valueAt);
        std::size_t comment = CommentIn(raw);
        // Blanks after a quoted value are part of it as the reader reads it: there, none.
        while (written.find('"') == std::string::npos && comment < raw.size() && comment > 0 &&
               (raw[comment - 1] == ' ' || raw[comment - 1] == '\t'))
            --comment;
        out.append(content.substr(0, valueAt)).append(written).append(raw.substr(comment));
    }
    out.append(line.Whole.substr(start + content.size()));
    return out;
}

/// text with each of settings in group: the line the reader takes for its
/// key given the new value where it stands, a key with no line added after
/// the group's last line, the group added at the end when the text has none.
std::string WithSettings(std::string_view text, std::string_view group,
                         const std::vector<Setting>& settings) {
    const std::vector<TextLine> lines = LinesOf(text);
    const std::vector<SettingLine> present = GroupOf(lines, group);
    std::map<std::size_t, const Setting*> rewritten;
    std::vector<const Setting*> added;
    for (const Setting& setting : settings) {
        const SettingLine* last = nullptr;
        for (const SettingLine& line : present)
            if (line.Key == setting.Key) last = &line;
        if (last)
            rewritten[last->Line] = &setting;
        else
            added.push_back(&setting);
    }
    // New keys go after the last line of the group's last part that is no comment.
    std::optional<std::size_t> groupEnd;
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::optional<bool> opens = OpensGroup(lines[i].Content, group)) inGroup = *opens;
        if (inGroup && !IsComment(lines[i].Content)) groupEnd = i;
    }
    std::string out;
    const auto addNew = [&] {
        if (!out.empty() && out.back() != '\n') out += '\n';
        for (const Setting* setting : added)
            out += setting->Key + "=" + setting->Written + "\n";
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = rewritten.find(i);
        if (at != rewritten.end())
            out += Rewritten(lines[i], at->second->Written);
        else
            out.append(lines[i].Whole);
        if (groupEnd == i) addNew();
    }
    if (!groupEnd && !added.empty()) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "[" + std::string(group) + "]\n";
        addNew();
    }
    return out;
}

/// port as QSettings writes a string: quoted when it holds what would end
/// or split it, backslashes and quotes escaped, a leading '@' doubled.
std::string WrittenPort(const std::string& port) {
    std::string value;
    bool quote = !port.empty() && (port.front() == ' ' || port.back() == ' ');
    if (!port.empty() && port[0] == '@') value += '@';
    for (const char c : port) {
        if (c == ';' || c == ',' || c == '=') quote = true;
        if (c == '\\' || c == '"') value += '\\';
        value += c;
    }
    return quote ? '"' + value + '"' : value;
}

} // namespace

RememberedText ReadRememberedText(std::string_view text) {
    RememberedText read;
    Refusals refused;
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
            refused.Add("port",
                        "the remembered port '" + Quoted(port ? *port : portRaw) + "' " + why);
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
            refused.Add("baud", "the remembered speed '" + Quoted(baud ? *baud : baudRaw) +
                                    "' is not one from " + std::to_string(LowestRememberedBaud) +
                                    " to " + std::to_string(HighestRememberedBaud) + " baud");
    }
    read.Refused = refused.Text();
    return read;
}

std::vector<std::string> ReadRecentRecordings(std::string_view text) {
    std::vector<std::string> recent;
    const std::vector<SettingLine> lines = GroupOf(text, "recordings");
    for (std::size_t n = 1; n <= RecentRecordingsKept; ++n) {
        const std::string key = "recent" + std::to_string(n);
        const SettingLine* last = nullptr;
        for (const SettingLine& line : lines)
            if (line.Key == key) last = &line;
        if (!last || !last->Value || !BadPort(*last->Value).empty()) continue;
        if (std::find(recent.begin(), recent.end(), *last->Value) == recent.end())
            recent.push_back(*last->Value);
    }
    return recent;
}

std::string WithRecentRecordings(std::string_view text,
                                 const std::vector<std::string>& recordings) {
    std::vector<Setting> written;
    for (const std::string& path : recordings)
        if (BadPort(path).empty() && written.size() < RecentRecordingsKept)
            written.push_back({"recent" + std::to_string(written.size() + 1), WrittenPort(path)});
    // Keys beyond the list that the file holds are emptied, not left to come back.
    for (const SettingLine& line : GroupOf(text, "recordings"))
        for (std::size_t n = written.size() + 1; n <= RecentRecordingsKept; ++n)
            if (line.Key == "recent" + std::to_string(n) &&
                std::none_of(written.begin(), written.end(),
                             [&](const Setting& s) { return s.Key == line.Key; }))
                written.push_back({line.Key, ""});
    return WithSettings(text, "recordings", written);
}

std::string WriteRememberedText(const std::string& port, int baud) {
    return WithRememberedLine("", port, baud);
}

std::string WithRememberedLine(std::string_view text, const std::string& port, int baud) {
    return WithSettings(text, "line",
                        {{"baud", std::to_string(baud)}, {"port", WrittenPort(port)}});
}

std::string NotSettingsText(std::string_view text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') ||
            c == 0x7F)
            return "hold bytes no text holds (another program's file?)";
    return {};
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

/// A setting that takes one of the names of its table (Palettes,
/// ContrastModes), read, written and listed from that table alone.
struct NamedSetting {
    const char* Key;
    /// The name of the value set; empty when none is set.
    std::string_view (*Written)(const RememberedInspector&);
    /// Sets the value name names; false when it names none.
    bool (*Read)(RememberedInspector&, std::string_view name);
    /// The names, for the user.
    std::string (*Listed)();
};

template <const auto& Table, auto Field> constexpr NamedSetting Named(const char* key) {
    return {key,
            [](const RememberedInspector& settings) -> std::string_view {
                for (const auto& names : Table)
                    if (settings.*Field == names.Kind) return names.Remembered;
                return {};
            },
            [](RememberedInspector& settings, std::string_view name) {
                for (const auto& names : Table)
                    if (name == names.Remembered) {
                        settings.*Field = names.Kind;
                        return true;
                    }
                return false;
            },
            [] {
                std::string listed;
                for (const auto& names : Table)
                    listed += (listed.empty() ? "" : ", ") + std::string(names.Remembered);
                return listed;
            }};
}

struct ContrastKind {
    ContrastMode Kind;
    std::string_view Remembered;
};

/// ContrastModes as Named reads a table.
constexpr auto ContrastKinds = [] {
    std::array<ContrastKind, std::size(ContrastModes)> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = {ContrastModes[i].Mode, ContrastModes[i].Remembered};
    return kinds;
}();

constexpr NamedSetting NamedSettings[] = {
    Named<Palettes, &RememberedInspector::Palette>("palette"),
    Named<ContrastKinds, &RememberedInspector::Contrast>("contrast"),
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
    Refusals refused;
    for (const auto& entry : GroupOf(text, "inspector")) {
        const std::string& key = entry.Key;
        const std::optional<std::string>& value = entry.Value;
        auto refuse = [&](const std::string& wanted) {
            refused.Add(key, "the inspector's remembered " + Quoted(key) + " '" +
                                 Quoted(value.value_or("?")) + "' is not " + wanted);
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
            if (!value || !setting.Read(read, *value)) refuse("one of " + setting.Listed());
        }
        for (const SwitchSetting& setting : SwitchSettings) {
            if (key != setting.Key) continue;
            if (value == "true" || value == "false")
                read.*setting.Field = value == "true";
            else
                refuse("true or false");
        }
    }
    read.Refused = refused.Text();
    return read;
}

std::string WriteRememberedInspector(const RememberedInspector& settings) {
    return WithRememberedInspector("", settings);
}

std::string WithRememberedInspector(std::string_view text, const RememberedInspector& settings) {
    std::vector<Setting> written;
    for (const WholeSetting& setting : WholeSettings) {
        const std::optional<int>& value = settings.*setting.Field;
        if (value && *value >= setting.Lowest && *value <= setting.Highest)
            written.push_back({setting.Key, std::to_string(*value)});
    }
    for (const NamedSetting& setting : NamedSettings)
        if (const std::string_view name = setting.Written(settings); !name.empty())
            written.push_back({setting.Key, std::string(name)});
    for (const SwitchSetting& setting : SwitchSettings)
        if (const std::optional<bool>& value = settings.*setting.Field)
            written.push_back({setting.Key, *value ? "true" : "false"});
    return WithSettings(text, "inspector", written);
}
