#include "line/port/PortHolder.h"

#include "core/text/PrintableText.h"
#include "line/port/TerminalDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// A pseudo-terminal's number, as its master's descriptor tells it
/// ("tty-index" in /proc/<pid>/fdinfo); -1 for any other descriptor.
long MasterIndex(const std::string& process, const char* fd) {
    std::ifstream in(process + "/fdinfo/" + fd);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
    return -1;
}

/// The number of a Unix 98 pseudo-terminal's slave, as in /dev/pts/N.
long PtsNumber(dev_t node) {
    return static_cast<long>((major(node) - 136) * 256 + minor(node));
}

/// What one process has of the terminal: open, and whether it holds the
/// other end.
struct Use {
    bool Open = false;
    bool Master = false;
    std::vector<std::pair<dev_t, ino_t>> Nodes; ///< the filesystem nodes it opened it by
};

/// Calls seen with each descriptor of the process at /proc/<pid> that
/// leads to a character device: its number in the folder and the node.
/// One statx for each descriptor, told not to ask a network or user-space
/// filesystem for fresh figures, which could keep the look waiting: a
/// machine has thousands of descriptors open, and this runs at every open.
template <typename Seen> bool ForEachDevice(const std::string& process, Seen&& seen) {
    DIR* folder = ::opendir((process + "/fd").c_str());
    if (!folder) return false;
    const int at = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        struct statx sx {};
        if (::statx(at, entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &sx) != 0 ||
            !S_ISCHR(sx.stx_mode))
            continue;
        struct stat st {};
        st.st_mode = sx.stx_mode;
        st.st_ino = sx.stx_ino;
        st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
        seen(at, entry->d_name, st);
    }
    ::closedir(folder);
    return true;
}

/// What the descriptor fd in the folder at shows it leads to.
std::string TargetOf(int at, const char* fd) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(at, fd, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

Use UseOf(const std::string& process, dev_t node, dev_t filesystem) {
    Use use;
    const bool pseudo = IsPseudoTerminal(node);
    ForEachDevice(process, [&](int, const char* fd, const struct stat& st) {
        if (st.st_rdev == node && (!pseudo || filesystem == 0 || st.st_dev == filesystem)) {
            use.Open = true;
            use.Nodes.emplace_back(st.st_dev, st.st_ino);
        } else if (pseudo && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2 &&
                   MasterIndex(process, fd) == PtsNumber(node)) {
            use.Master = true;
        }
    });
    return use;
}

/// The process holding a lock, as /proc/locks lists it, on any of nodes;
/// 0 when none does.
pid_t LockerOf(const std::vector<std::pair<dev_t, ino_t>>& nodes) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        // "1: FLOCK  ADVISORY  WRITE 2549 00:1b:5 0 EOF"; a waiter's has "->".
        std::istringstream words(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(words >> number >> kind) || kind == "->") continue;
        if (!(words >> mode >> access >> pid >> where)) continue;
        unsigned long high = 0, low = 0, inode = 0;
        if (std::sscanf(where.c_str(), "%lx:%lx:%lu", &high, &low, &inode) != 3) continue;
        const dev_t device = makedev(high, low);
        for (const auto& [dev, ino] : nodes)
            if (dev == device && ino == inode && pid > 0) return static_cast<pid_t>(pid);
    }
    return 0;
}

} // namespace

bool IsLineTerminal(dev_t node) {
    if (IsPseudoTerminal(node)) return true;
    // "serial  /dev/ttyS  4  64-111  serial": name, node, major, minors, type.
    std::ifstream in("/proc/tty/drivers");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, path, minors, type;
        unsigned long driverMajor = 0;
        if (!(words >> name >> path >> driverMajor >> minors >> type)) continue;
        if (type.rfind("system", 0) == 0 || type == "console" || driverMajor != major(node))
            continue;
        unsigned long first = 0, last = 0;
        const int got = std::sscanf(minors.c_str(), "%lu-%lu", &first, &last);
        if (got == 1) last = first;
        if (got >= 1 && minor(node) >= first && minor(node) <= last) return true;
    }
    return false;
}

std::string ProgramWithPid(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    // Any program may give itself any name, escape sequences included.
    return (name.empty() ? std::string("another program") : PrintableText(name)) + " (pid " +
           std::to_string(pid) + ")";
}

std::optional<std::vector<OpenTerminal>> TerminalsOpenBy(pid_t pid) {
    std::vector<OpenTerminal> open;
    const bool readable = ForEachDevice("/proc/" + std::to_string(pid),
                                        [&](int at, const char* fd, const struct stat& st) {
                                            if (IsLineTerminal(st.st_rdev))
                                                open.push_back({st.st_rdev, TargetOf(at, fd)});
                                        });
    if (!readable) return std::nullopt;
    return open;
}

pid_t PidHolding(dev_t node, dev_t filesystem) {
    const std::string self = std::to_string(getpid());
    std::vector<pid_t> users;
    std::vector<std::pair<dev_t, ino_t>> nodes;
    std::error_code ec;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const Use use = UseOf(process.path().string(), node, filesystem);
        if (!use.Open || use.Master) continue;
        users.push_back(static_cast<pid_t>(std::stol(pid)));
        nodes.insert(nodes.end(), use.Nodes.begin(), use.Nodes.end());
    }
    if (users.empty()) return 0;
    // The lock's holder is the one that took the port; the others may
    // only have looked, or been handed the descriptor.
    const pid_t locker = LockerOf(nodes);
    const bool lockerUses = std::find(users.begin(), users.end(), locker) != users.end();
    return lockerUses ? locker : users.front();
}

std::string ProgramHolding(dev_t node, dev_t filesystem) {
    const pid_t pid = PidHolding(node, filesystem);
    return pid > 0 ? ProgramWithPid(pid) : std::string();
}

bool StillHolding(pid_t pid, dev_t node, dev_t filesystem) {
    if (pid <= 0 || pid == getpid()) return false;
    const Use use = UseOf("/proc/" + std::to_string(pid), node, filesystem);
    return use.Open && !use.Master;
}
