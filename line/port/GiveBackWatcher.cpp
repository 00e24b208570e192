#include "line/port/GiveBackWatcher.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

/// The viewer's end of the pipe; -1 without a watcher.
std::atomic<int> NoteFd{-1};

/// What the watcher keeps: room for as many as GiveBackAtExit holds.
struct Kept {
    bool InUse = false;
    WatcherNote Note;
};
std::array<Kept, 4> Terminals;
std::array<Kept, 32> Files;

Kept* Find(std::array<Kept, 32>& files, const char* path) {
    for (Kept& kept : files)
        if (kept.InUse && std::strcmp(kept.Note.Path, path) == 0) return &kept;
    return nullptr;
}

void Keep(const WatcherNote& note) {
    switch (note.What) {
    case WatcherNote::Kind::Terminal:
    case WatcherNote::Kind::TerminalLetGo: {
        Kept* free = nullptr;
        for (Kept& kept : Terminals) {
            if (kept.InUse && kept.Note.Key == note.Key) kept.InUse = false;
            if (!kept.InUse && !free) free = &kept;
        }
        if (note.What == WatcherNote::Kind::Terminal && free) *free = {true, note};
        return;
    }
    case WatcherNote::Kind::File:
    case WatcherNote::Kind::FileLetGo: {
        if (Kept* kept = Find(Files, note.Path)) kept->InUse = false;
        if (note.What == WatcherNote::Kind::FileLetGo) return;
        for (Kept& kept : Files)
            if (!kept.InUse) {
                kept = {true, note};
                return;
            }
        return;
    }
    }
}

/// Opens the terminal again, for as long as it takes to set it: a
/// descriptor kept open all along would make the watcher a holder of the
/// line in every look through /proc, and keep a line hung up alive.
void GiveBackTerminal(const WatcherNote& note) {
    // Looked at before the open, which would raise the lines of a stranger
    // under the name; and again after it, which may have met another.
    struct stat named {};
    if (::stat(note.Path, &named) != 0 || !(StampOfNode(named) == note.Node)) return;
    const int fd = ::open(note.Path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return; // gone, or another's now
    struct stat st {};
    if (::fstat(fd, &st) == 0 && StampOfNode(st) == note.Node) {
        termios2 settings{};
        std::memcpy(&settings, note.Settings.Kernel.data(), sizeof settings);
        ioctl(fd, TIOCNXCL);
        ioctl(fd, TCSETS2, &settings);
    }
    ::close(fd);
}

void RemoveFile(const WatcherNote& note) {
    struct stat now {};
    if (::lstat(note.Path, &now) == 0 && now.st_dev == note.Node.Filesystem &&
        now.st_ino == note.Node.Inode)
        ::unlink(note.Path);
}

[[noreturn]] void Watch(int notes) {
    // Alone in its own process group, the terminal's Ctrl+C, Ctrl+\ and
    // hang-up reach only the viewer, which must be gone before this ends.
    ::setpgid(0, 0);
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_NAME, "serialcam-watch");
    // Nothing of the viewer's is kept open: no port, no recording and its
    // lock, no pipe a reader waits to end, no folder a mount waits for.
    if (::chdir("/") != 0) {
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard < 3; ++standard)
        if (null >= 0 && null != standard) ::dup2(null, standard);
    if (notes != 3) {
        ::dup2(notes, 3);
        notes = 3;
    }
    ::close_range(4, ~0U, 0);
    // Asleep until a note comes, which is only when a port is taken or
    // let go; the end of the pipe is the viewer gone.
    for (;;) {
        WatcherNote note;
        const ssize_t n = ::read(notes, &note, sizeof note);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof note)) break;
        note.Path[WatchedPathRoom - 1] = '\0';
        Keep(note);
    }
    // As the viewer's own close: the settings first, then the locks, so that
    // no program that goes by the locks finds the line at ours.
    for (const Kept& kept : Terminals)
        if (kept.InUse) GiveBackTerminal(kept.Note);
    for (const Kept& kept : Files)
        if (kept.InUse) RemoveFile(kept.Note);
    _exit(0);
}

} // namespace

pid_t StartGiveBackWatcher() {
    if (NoteFd.load() >= 0) return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        Watch(fds[0]);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return -1;
    }
    // A watcher that stopped taking notes must not stop the viewer.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    NoteFd = fds[1];
    return pid;
}

void TellWatcher(const WatcherNote& note) {
    const int fd = NoteFd.load();
    if (fd < 0) return;
    const int savedErrno = errno;
    if (::write(fd, &note, sizeof note) < 0) {
        // The watcher is gone or stopped: what it held is given back as before.
    }
    errno = savedErrno;
}
