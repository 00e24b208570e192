#include "serial/PortHolder.h"

#include "serial/PortIdentity.h"
#include "serial/PortList.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// A pseudo-terminal's number, as its master's descriptor tells it
/// ("tty-index" in /proc/<pid>/fdinfo); -1 for any other descriptor.
long MasterIndex(const fs::path& process, const std::string& fd) {
    std::ifstream in(process / "fdinfo" / fd);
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

Use UseOf(const fs::path& process, dev_t node, dev_t filesystem) {
    Use use;
    const bool pseudo = IsPseudoTerminal(node);
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", ec)) {
        // Only device nodes are looked at: a descriptor of a file on a
        // network or user-space filesystem could keep a look waiting.
        std::error_code linkEc;
        const std::string target = fs::read_symlink(fd.path(), linkEc).string();
        if (target.rfind("/dev/", 0) != 0) continue;
        struct stat st {};
        if (::stat(fd.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        if (st.st_rdev == node && (!pseudo || filesystem == 0 || st.st_dev == filesystem)) {
            use.Open = true;
            use.Nodes.emplace_back(st.st_dev, st.st_ino);
        } else if (pseudo && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2 &&
                   MasterIndex(process, fd.path().filename().string()) == PtsNumber(node)) {
            use.Master = true;
        }
    }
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
    const fs::path process = "/proc/" + std::to_string(pid);
    std::error_code ec;
    fs::directory_iterator fds(process / "fd", ec);
    if (ec) return std::nullopt;
    std::vector<OpenTerminal> open;
    for (const fs::directory_entry& fd : fds) {
        std::error_code linkEc;
        const std::string target = fs::read_symlink(fd.path(), linkEc).string();
        if (target.rfind("/dev/", 0) != 0) continue;
        struct stat st {};
        if (::stat(fd.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        if (!IsLineTerminal(st.st_rdev)) continue;
        open.push_back({st.st_rdev, target});
    }
    return open;
}

std::string ProgramHolding(dev_t node, dev_t filesystem) {
    const std::string self = std::to_string(getpid());
    std::vector<pid_t> users;
    std::vector<std::pair<dev_t, ino_t>> nodes;
    std::error_code ec;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const Use use = UseOf(process.path(), node, filesystem);
        if (!use.Open || use.Master) continue;
        users.push_back(static_cast<pid_t>(std::stol(pid)));
        nodes.insert(nodes.end(), use.Nodes.begin(), use.Nodes.end());
    }
    if (users.empty()) return {};
    // The lock's holder is the one that took the port; the others may
    // only have looked, or been handed the descriptor.
    const pid_t locker = LockerOf(nodes);
    const bool lockerUses = std::find(users.begin(), users.end(), locker) != users.end();
    return ProgramWithPid(lockerUses ? locker : users.front());
}
