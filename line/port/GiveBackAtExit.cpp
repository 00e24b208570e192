#include "line/port/GiveBackAtExit.h"

#include "line/port/GiveBackWatcher.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// exit() may come from any thread, and from inside anything the event
// thread is doing: the handler touches only what is kept here, which is
// plain memory that no destructor frees, and makes only system calls. A
// slot is filled first and then marked in use, and marked free before its
// owner lets the descriptor or the file go.

struct HeldTerminal {
    std::atomic<int> Fd{-1};
    LineSettings Settings;
};

/// Room for a lock file's path, many times the longest name.
constexpr std::size_t PathRoom = WatchedPathRoom;

struct HeldFile {
    std::atomic<bool> InUse{false};
    dev_t Device = 0;
    ino_t Inode = 0;
    std::array<char, PathRoom> Path{};
};

// Two ports while one is swapped for another, and room for more.
std::array<HeldTerminal, 4> Terminals;
// The lock files of two ports, each under every name other programs give it.
std::array<HeldFile, 32> Files;

void TellTerminalLetGo(int fd) {
    WatcherNote note;
    note.What = WatcherNote::Kind::TerminalLetGo;
    note.Key = fd;
    TellWatcher(note);
}

void TellFileLetGo(const char* path) {
    WatcherNote note;
    note.What = WatcherNote::Kind::FileLetGo;
    std::memcpy(note.Path, path, std::strlen(path) + 1);
    TellWatcher(note);
}

void GiveBackAll() {
    const int savedErrno = errno;
    for (HeldTerminal& held : Terminals) {
        const int fd = held.Fd.exchange(-1);
        if (fd < 0) continue;
        termios2 settings{};
        std::memcpy(&settings, held.Settings.Kernel.data(), sizeof settings);
        // As a close would: out of exclusive mode first, then the settings,
        // whose HUPCL the kernel's last close then goes by.
        ioctl(fd, TIOCNXCL);
        ioctl(fd, TCSETS2, &settings);
        // Given back: the watcher need not open the line once more.
        TellTerminalLetGo(fd);
    }
    for (HeldFile& held : Files) {
        if (!held.InUse.exchange(false)) continue;
        struct stat now {};
        if (::lstat(held.Path.data(), &now) == 0 && now.st_dev == held.Device &&
            now.st_ino == held.Inode)
            ::unlink(held.Path.data());
        TellFileLetGo(held.Path.data());
    }
    errno = savedErrno;
}

void HandleExit() {
    static bool registered = false;
    if (registered) return;
    registered = std::atexit(GiveBackAll) == 0;
}

/// Tells the watcher of a terminal held, with the path and node by which
/// it can open the same line again.
void TellTerminal(int fd, const LineSettings& settings) {
    WatcherNote note;
    note.What = WatcherNote::Kind::Terminal;
    note.Key = fd;
    note.Settings = settings;
    struct stat st {};
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, note.Path, sizeof note.Path - 1);
    if (n <= 0 || ::fstat(fd, &st) != 0) return;
    note.Path[n] = '\0';
    note.Node = StampOfNode(st);
    TellWatcher(note);
}

} // namespace

bool GiveBackTerminalAtExit(int fd, const LineSettings& settings) {
    if (fd < 0) return false;
    HandleExit();
    TellTerminal(fd, settings);
    for (HeldTerminal& held : Terminals)
        if (held.Fd.load() == fd) {
            // Out of the handler's sight while it changes.
            held.Fd = -1;
            held.Settings = settings;
            held.Fd = fd;
            return true;
        }
    for (HeldTerminal& held : Terminals)
        if (held.Fd.load() < 0) {
            held.Settings = settings;
            held.Fd = fd;
            return true;
        }
    return false;
}

void ForgetTerminalAtExit(int fd) {
    if (fd < 0) return;
    for (HeldTerminal& held : Terminals) {
        int expected = fd;
        held.Fd.compare_exchange_strong(expected, -1);
    }
    TellTerminalLetGo(fd);
}

void GiveBackNow() {
    GiveBackAll();
}

bool RemoveFileAtExit(const std::string& path) {
    struct stat now {};
    if (path.size() >= PathRoom || ::lstat(path.c_str(), &now) != 0) return false;
    HandleExit();
    ForgetFileAtExit(path);
    WatcherNote note;
    note.What = WatcherNote::Kind::File;
    note.Node = StampOfNode(now);
    std::memcpy(note.Path, path.c_str(), path.size() + 1);
    TellWatcher(note);
    for (HeldFile& held : Files)
        if (!held.InUse.load()) {
            std::memcpy(held.Path.data(), path.c_str(), path.size() + 1);
            held.Device = now.st_dev;
            held.Inode = now.st_ino;
            held.InUse = true;
            return true;
        }
    return false;
}

void ForgetFileAtExit(const std::string& path) {
    if (path.size() >= PathRoom) return;
    for (HeldFile& held : Files)
        if (held.InUse.load() && path == held.Path.data()) held.InUse = false;
    TellFileLetGo(path.c_str());
}
