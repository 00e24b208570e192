#include "line/choice/RememberedLine.h"

#include "core/settings/RememberedText.h"
#include "core/system/HomeFolder.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Far more than the two lines need: anything larger is not ours.
constexpr std::size_t LargestFile = 64 * 1024;

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

/// What is said of something other than a file in the settings' place,
/// alike when reading and when writing, so that it is said once.
std::string NotAFile(const std::string& named, mode_t mode) {
    return "the settings " + named + " are " + KindOf(mode) +
           ", not a file; nothing is read from there or remembered";
}

/// Says sentence on standard error unless it was said before in this run:
/// the same settings fail alike at every port chosen.
void TellOnce(const std::string& sentence) {
    static std::set<std::string> told;
    if (told.insert(sentence).second) TellUser(sentence);
}

/// Gives sentences (one a line) to the caller through trouble, or says each once.
void Report(const std::string& sentences, std::string* trouble) {
    if (trouble) {
        *trouble = sentences;
        return;
    }
    for (std::size_t at = 0; at < sentences.size();) {
        const std::size_t end = std::min(sentences.find('\n', at), sentences.size());
        TellOnce(sentences.substr(at, end - at));
        at = end + 1;
    }
}

/// The text of the regular file at path, or nullopt with why not in
/// trouble; no file at all is no trouble.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& trouble) {
    const std::string named = PrintableText(path);
    // Non-blocking: a pipe put in its place must not keep the start waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            trouble = "cannot read the settings " + named + ": " + SystemReason(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        trouble = "cannot read the settings " + named + ": " + SystemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        trouble = NotAFile(named, st.st_mode);
    } else if (static_cast<std::size_t>(st.st_size) > LargestFile) {
        trouble = "the settings " + named +
                  " are larger than any serialcam writes; nothing is read from there or "
                  "remembered (move the file away to start afresh)";
    } else {
        char buffer[4096];
        ssize_t n = 0;
        while (text.size() <= LargestFile && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                trouble = "cannot read the settings " + named + ": " + SystemReason(errno);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (trouble.empty() && !NotSettingsText(text).empty())
        trouble = "the settings " + named + " " + NotSettingsText(text) +
                  "; nothing is read from there or remembered (move the file away to start "
                  "afresh)";
    if (!trouble.empty() || text.size() > LargestFile) return std::nullopt;
    return text;
}

/// Makes the folders between the settings' base and the file at path,
/// each one missing; why not, for the user, ending with what is lost, or
/// empty. The base (the configuration folder named, else HOME) is never
/// made: one that is not there is a mistake to say (a HOME of another
/// machine, a typing error), not a tree to build.
std::string MakeFolders(const std::string& path, const std::string& lost) {
    namespace fs = std::filesystem;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const bool configNamed = config && config[0] == '/';
    const std::string base = configNamed ? config : std::getenv("HOME");
    if (struct stat st{}; ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string("the settings are not written: the folder ") + PrintableText(base) +
               " (" + (configNamed ? "XDG_CONFIG_HOME" : "HOME") +
               ") does not exist, and serialcam does not make it; nothing is remembered";
    fs::path folder = base;
    for (const fs::path& part : fs::path(path).parent_path().lexically_relative(base)) {
        folder /= part;
        int err = ::mkdir(folder.c_str(), 0777) == 0 ? 0 : errno;
        if (struct stat st{}; err == EEXIST)
            err = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (err != 0)
            return "cannot write the settings " + PrintableText(path) + ": the folder " +
                   PrintableText(folder.string()) + " cannot be made (" + SystemReason(err) +
                   "); " + lost;
    }
    return {};
}

/// Writes text as the settings at path: beside the file, then moved over
/// it. Why not, for the user, ending with what is then not kept ("the port
/// is not remembered"); empty when written.
std::string WriteSettingsFile(const std::string& path, const std::string& text,
                              const std::string& lost) {
    namespace fs = std::filesystem;
    const std::string named = PrintableText(path);
    const std::string notWritten = "cannot write the settings " + named + ": ";
    const std::string notKept = "; " + lost;
    std::error_code ec;
    fs::path target = path;
    if (std::string why = MakeFolders(path, lost); !why.empty()) return why;
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) {
        // A link (as a dotfile manager makes) is written through, to its file.
        if (S_ISLNK(st.st_mode)) target = fs::canonical(target, ec);
        if (ec || ::stat(target.c_str(), &st) != 0)
            return notWritten + SystemReason(ec ? ec.value() : errno) + notKept;
        if (!S_ISREG(st.st_mode)) return NotAFile(named, st.st_mode);
    }
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return notWritten + SystemReason(errno) + notKept;
    int err = 0;
    for (std::size_t at = 0; err == 0 && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : ENOSPC;
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    if (err == 0) return {};
    ::unlink(temporary.c_str());
    return notWritten + SystemReason(err) + notKept;
}

} // namespace

std::string RememberedLinePath() {
    // Where QSettings kept it in earlier versions, so a port chosen then is found.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/serialcam/serialcam.ini";
    if (!HasHome()) return {};
    return std::string(std::getenv("HOME")) + "/.config/serialcam/serialcam.ini";
}

namespace {

/// Each refusal of a reading (one line a key) as a sentence of the file at path.
std::string RefusedIn(const std::string& path, const std::string& refused,
                      const std::string& then) {
    std::string said;
    for (std::size_t at = 0; at < refused.size();) {
        const std::size_t end = std::min(refused.find('\n', at), refused.size());
        said += (said.empty() ? "" : "\n") + ("in the settings " + PrintableText(path) + ", ") +
                refused.substr(at, end - at) + then;
        at = end + 1;
    }
    return said;
}

} // namespace

LineChoice LoadRememberedLine(std::string* trouble) {
    LineChoice line;
    line.Baud = CameraBaud;
    const std::string path = RememberedLinePath();
    if (path.empty()) return line;
    std::string why;
    if (const std::optional<std::string> text = ReadSettingsFile(path, why)) {
        const RememberedText read = ReadRememberedText(*text);
        line.Port = read.Port;
        if (read.Baud != 0) line.Baud = read.Baud;
        why = RefusedIn(path, read.Refused, "; left out, the defaults stand");
    }
    if (!why.empty()) Report(why, trouble);
    return line;
}

void SaveRememberedLine(const LineChoice& line, std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return; // said at the start, where no home was found
    // All but the line stays as the user has it; a file that cannot be read is not ours to replace.
    std::string why;
    const std::optional<std::string> before = ReadSettingsFile(path, why);
    if (!why.empty()) return Report(why, trouble);
    const std::string text =
        WithRememberedLine(before.value_or(std::string()), line.Port, line.Baud);
    const RememberedText back = ReadRememberedText(text);
    why = back.Port != line.Port || back.Baud != line.Baud
              ? "the settings cannot keep the port " + PrintableText(line.Port) + " at " +
                    std::to_string(line.Baud) + " baud; it is not remembered"
              : WriteSettingsFile(path, text, "the port is not remembered");
    if (!why.empty()) Report(why, trouble);
}

RememberedInspector LoadRememberedInspector(std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return {};
    std::string why;
    const std::optional<std::string> text = ReadSettingsFile(path, why);
    RememberedInspector read = ReadRememberedInspector(text.value_or(std::string()));
    if (why.empty()) why = RefusedIn(path, read.Refused, "; the default stands");
    if (!why.empty()) Report(why, trouble);
    return read;
}

void SaveRememberedInspector(const RememberedInspector& settings, std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return;
    std::string why;
    const std::optional<std::string> before = ReadSettingsFile(path, why);
    if (!why.empty()) return Report(why, trouble);
    // All but the inspector's values stays as the user has it, a value refused included.
    const std::string text = WithRememberedInspector(before.value_or(std::string()), settings);
    why = WriteSettingsFile(path, text, "the inspector's place and settings are not remembered");
    if (!why.empty()) Report(why, trouble);
}

std::vector<std::string> LoadRecentRecordings() {
    const std::string path = RememberedLinePath();
    if (path.empty()) return {};
    std::string why;
    const std::optional<std::string> text = ReadSettingsFile(path, why);
    return ReadRecentRecordings(text.value_or(std::string()));
}

void RememberRecording(const std::string& recording, std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return;
    std::string why;
    const std::optional<std::string> before = ReadSettingsFile(path, why);
    if (!why.empty()) return Report(why, trouble);
    std::vector<std::string> recent = ReadRecentRecordings(before.value_or(std::string()));
    std::erase(recent, recording);
    recent.insert(recent.begin(), recording);
    if (recent.size() > RecentRecordingsKept) recent.resize(RecentRecordingsKept);
    // All but the list stays as the user has it.
    const std::string text = WithRecentRecordings(before.value_or(std::string()), recent);
    why = WriteSettingsFile(path, text, "the recording is not remembered among the recent ones");
    if (!why.empty()) Report(why, trouble);
}
