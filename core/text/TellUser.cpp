#include "core/text/TellUser.h"

#include "core/text/PrintableText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/// How long one line may wait for a reader that is slow: past it the line
/// is dropped, and the next ones are tried without waiting.
constexpr int LongestWaitMs = 50;

std::string& ProgramName() {
    static std::string name = "serialcam";
    return name;
}

/// A line cut where no character is split, and said to be cut.
std::string Bounded(std::string line) {
    if (line.size() <= LongestToldLine) return line;
    std::size_t cut = LongestToldLine - 4;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    line.resize(cut);
    return line + " ...";
}

/// Standard error as the lines are written to it: a pipe or a terminal
/// through a description of its own that does not block (fd 2's own is
/// shared with the shell, whose mode is not ours to change), a socket with
/// sends that do not wait, anything else (a file, /dev/null) as it is.
class StandardError {
  public:
    StandardError() {
        struct stat st {};
        if (::fstat(2, &st) != 0) return;
        socket_ = S_ISSOCK(st.st_mode);
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
            own_ = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        waits_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || socket_;
    }
    ~StandardError() {
        if (own_ >= 0) ::close(own_);
    }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    /// Writes as much of text as goes within waitMs; how much went.
    std::size_t Write(std::string_view text, int waitMs) {
        const int fd = own_ >= 0 ? own_ : 2;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::size_t written = 0;
        while (written < text.size()) {
            // Without a description of our own, only what poll says fits is written.
            if (waits_ && own_ < 0 && !Writable(fd, until)) break;
            const std::size_t piece = own_ >= 0
                                          ? text.size() - written
                                          : std::min<std::size_t>(text.size() - written, PIPE_BUF);
            const ssize_t n =
                socket_ ? ::send(fd, text.data() + written, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                        : ::write(fd, text.data() + written, piece);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && waits_) {
                if (!Writable(fd, until)) break;
            } else {
                break; // no reader left, or an error: nothing more goes
            }
        }
        return written;
    }

  private:
    /// Waits until fd takes bytes or the time is up; a signal does not end the wait early
    /// (its handler has run, and the event loop acts on it once this returns).
    static bool Writable(int fd, std::chrono::steady_clock::time_point until) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd watched{fd, POLLOUT, 0};
            const int n =
                ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n < 0 && errno == EINTR) continue;
            return n > 0 && (watched.revents & POLLOUT);
        }
    }

    int own_ = -1;
    bool socket_ = false;
    bool waits_ = false;
};

/// Lines dropped since the last one written, and whether a line was cut
/// half written (the next starts on a line of its own).
struct Dropped {
    std::mutex Lock;
    std::size_t Lines = 0;
    bool Cut = false;
};

Dropped& DroppedLines() {
    // Never destroyed: exit handlers (the port's given back) may still speak.
    static Dropped* const dropped = new Dropped;
    return *dropped;
}

} // namespace

void SetProgramName(std::string name) {
    ProgramName() = std::move(name);
}

void TellUser(std::string_view sentence) {
    // Callers escape what they put in from outside; this catches what one
    // missed, and leaves escaped text as it is.
    WriteOnStandardError(ProgramName() + ": " + PrintableText(sentence));
}

void WriteOnStandardError(std::string_view message) {
    const std::string line = Bounded(std::string(message)) + "\n";
    Dropped& dropped = DroppedLines();
    // One line at a time, whole, so that lines of two threads do not mix.
    const std::lock_guard hold(dropped.Lock);
    StandardError out;
    std::string text = dropped.Cut ? "\n" : "";
    if (dropped.Lines > 0)
        text += ProgramName() + ": " + std::to_string(dropped.Lines) +
                (dropped.Lines == 1 ? " message was" : " messages were") +
                " not shown here: nothing read them in time\n";
    const std::size_t before = text.size();
    text += line;
    // A reader that stopped is not waited for again until it reads.
    const std::size_t written = out.Write(text, dropped.Lines > 0 ? 0 : LongestWaitMs);
    if (written == text.size()) {
        dropped.Lines = 0;
        dropped.Cut = false;
    } else {
        if (written > 0) dropped.Cut = text[written - 1] != '\n';
        dropped.Lines = written >= before ? 1 : dropped.Lines + 1;
    }
}
