/*
 * Keeps a port and baud rate in a small settings file and reads them back. Loading starts from
 * defaults that the file may override, so a missing or unreadable file still gives a LineChoice.
 * Saving writes a temporary file beside the real one and renames it into place, so a reader finds
 * the old text or the new, not half of one. Both take their path from RememberedLinePath and leave
 * the disk alone when it is empty.
 */
#include "serial/RememberedLine.h"

#include "core/HomeFolder.h"
#include "core/PrintableText.h"
#include "core/RememberedText.h"
#include "core/SystemReason.h"
#include "core/TellUser.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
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

/// The text of the regular file at path, or nullopt with why not in
/// trouble; no file at all is no trouble.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& trouble) {
    const std::string named = PrintableText(path);
    // Non-blocking: a pipe put in its place must not keep the start waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is no folder, so the file cannot exist either.
        if (errno != ENOENT && errno != ENOTDIR)
            trouble = "cannot read the settings " + named + ": " + SystemReason(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    // Asked of the open descriptor, not the path, so what is checked is what gets read.
    if (::fstat(fd, &st) != 0) {
        trouble = "cannot read the settings " + named + ": " + SystemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        trouble = "the settings " + named + " are " + KindOf(st.st_mode) +
                  ", not a file; nothing is read from there or remembered";
    } else if (static_cast<std::size_t>(st.st_size) > LargestFile) {
        trouble = "the settings " + named + " are larger than any serialcam writes; not read";
    } else {
        char buffer[4096];
        ssize_t n = 0;
        // The file may grow after fstat, so the limit holds here too: text ends at 65536 + 4096
        // bytes at most.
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
    // A read that failed midway leaves part of the text behind; it is dropped, not parsed.
    if (!trouble.empty() || text.size() > LargestFile) return std::nullopt;
    return text;
}

} // namespace

std::string RememberedLinePath() {
    // Where QSettings kept it in earlier versions, so a port chosen then is found.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over: "/tmp/c" gives /tmp/c/serialcam/serialcam.ini, while "c"
    // falls through to HOME.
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
        // Zero stands for no rate read, which keeps CameraBaud.
        if (read.Baud != 0) line.Baud = read.Baud;
        if (!read.Refused.empty())
            why = "in the settings " + PrintableText(path) + ", " + read.Refused +
                  "; left out, the defaults stand";
    }
    if (!why.empty()) {
        if (trouble)
            *trouble = why;
        else
            TellUser(why);
    }
    return line;
}

void SaveRememberedLine(const LineChoice& line) {
    const std::string path = RememberedLinePath();
    if (path.empty()) return;
    const std::string text = WriteRememberedText(line.Port, line.Baud);
    const RememberedText back = ReadRememberedText(text);
    // Saved only if it reads back the same; otherwise the file stays as it was.
    if (back.Port != line.Port || back.Baud != line.Baud) return;

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    fs::create_directories(target.parent_path(), ec);
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) {
        // A link (as a dotfile manager makes) is written through, to its file.
        if (S_ISLNK(st.st_mode)) target = fs::canonical(target, ec);
        // A dangling link sets ec. Anything but a regular file is left alone, since the rename
        // would put a file in its place.
        if (ec || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    }
    // In the target's own folder, because rename cannot cross filesystems.
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = true;
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, or the loop might never end.
        written = n > 0;
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // close comes first in the condition so that it runs even after a failed write.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
}
