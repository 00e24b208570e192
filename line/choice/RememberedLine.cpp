#include "line/choice/RememberedLine.h"

#include "core/settings/RememberedText.h"
#include "core/system/HomeFolder.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"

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

/// Gives sentence to the caller through trouble, or says it once.
void Report(const std::string& sentence, std::string* trouble) {
    if (trouble)
        *trouble = sentence;
    else
        TellOnce(sentence);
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
        trouble = "the settings " + named + " are larger than any serialcam writes; not read";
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
    if (!trouble.empty() || text.size() > LargestFile) return std::nullopt;
    return text;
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
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return notWritten + "the folder " + PrintableText(target.parent_path().string()) +
               " cannot be made (" + SystemReason(ec.value()) + ")" + notKept;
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
        if (!read.Refused.empty())
            why = "in the settings " + PrintableText(path) + ", " + read.Refused +
                  "; left out, the defaults stand";
    }
    if (!why.empty()) Report(why, trouble);
    return line;
}

void SaveRememberedLine(const LineChoice& line, std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return; // said at the start, where no home was found
    // The inspector's group stays as it was.
    std::string unread;
    const std::optional<std::string> before = ReadSettingsFile(path, unread);
    const std::string text =
        WriteRememberedText(line.Port, line.Baud) +
        WriteRememberedInspector(ReadRememberedInspector(before.value_or(std::string())));
    const RememberedText back = ReadRememberedText(text);
    const std::string why = back.Port != line.Port || back.Baud != line.Baud
                                ? "the settings cannot keep the port " + PrintableText(line.Port) +
                                      " at " + std::to_string(line.Baud) +
                                      " baud; it is not remembered"
                                : WriteSettingsFile(path, text, "the port is not remembered");
    if (!why.empty()) Report(why, trouble);
}

RememberedInspector LoadRememberedInspector(std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return {};
    std::string why;
    const std::optional<std::string> text = ReadSettingsFile(path, why);
    RememberedInspector read = ReadRememberedInspector(text.value_or(std::string()));
    if (why.empty() && !read.Refused.empty())
        why =
            "in the settings " + PrintableText(path) + ", " + read.Refused + "; the default stands";
    if (!why.empty()) Report(why, trouble);
    return read;
}

void SaveRememberedInspector(const RememberedInspector& settings, std::string* trouble) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return;
    std::string why;
    const std::optional<std::string> before = ReadSettingsFile(path, why);
    if (!why.empty()) return Report(why, trouble);
    // The line as it was, if it was one to keep.
    const RememberedText line = ReadRememberedText(before.value_or(std::string()));
    std::string text;
    if (!line.Port.empty() && line.Baud != 0) text = WriteRememberedText(line.Port, line.Baud);
    text += WriteRememberedInspector(settings);
    why = WriteSettingsFile(path, text, "the inspector's place and settings are not remembered");
    if (!why.empty()) Report(why, trouble);
}
