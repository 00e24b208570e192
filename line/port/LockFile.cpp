#include "line/port/LockFile.h"

#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"
#include "core/text/Trouble.h"

#include "line/port/GiveBackAtExit.h"
#include "line/port/PortHolder.h"
#include "line/port/SerialError.h"
#include "line/port/SerialLog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* LockDir = "/var/lock";

/// How often a takeover that another program is making right now is
/// waited for, 2 ms each: far longer than a takeover takes.
constexpr int TakeoverWaits = 500;

std::string LockPathOf(const std::string& name) {
    return std::string(LockDir) + "/LCK.." + name;
}

std::string LastPart(const std::string& path) {
    return fs::path(path).filename().string();
}

/// minicom's name for a path: within /dev the rest of it, '/' made '_';
/// else the last part.
std::string MinicomName(const std::string& path) {
    if (path.rfind("/dev/", 0) != 0) return LastPart(path);
    std::string name = path.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

void Add(std::vector<std::string>& names, const std::string& name) {
    if (!name.empty() && name != "." && name != ".." &&
        std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

/// Both names programs give a path: cu's and minicom's.
void AddBoth(std::vector<std::string>& names, const std::string& path) {
    Add(names, LastPart(path));
    Add(names, MinicomName(path));
}

/// The user with uid, by name where the password database has one.
std::string UserName(uid_t uid) {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return PrintableText(found->pw_name);
    return "with uid " + std::to_string(uid);
}

/// What a lock file says about its holder.
struct Holder {
    pid_t Pid = 0;           ///< the program that holds it, when one does
    bool Busy = false;       ///< held, by one still writing it (empty and young)
    bool Unreadable = false; ///< held, by a program that cannot be told
    uid_t Owner = 0;         ///< whose file it is, when unreadable
};

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool Young(const struct stat& st) {
    return std::time(nullptr) - st.st_mtime < LockFile::YoungSeconds;
}

/// Who holds the lock whose file is open on fd; nobody when it names a
/// program that has ended, names none, or is empty and old.
Holder HolderIn(int fd) {
    unsigned char text[32];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    long pid = 0;
    const bool decimal = n > 0 && std::all_of(text, text + n, [](unsigned char c) {
                             return c == ' ' || c == '\n' || c == '\t' || std::isdigit(c);
                         });
    if (n == sizeof(int) && !decimal) {
        // Old UUCP programs write the pid as it lies in memory.
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else if (n > 0) {
        text[n] = '\0';
        pid = std::strtol(reinterpret_cast<const char*>(text), nullptr, 10);
    }
    if (pid > 0 && pid <= INT_MAX) {
        const auto owner = static_cast<pid_t>(pid);
        return Alive(owner) ? Holder{owner} : Holder{};
    }
    // Text that names no program is no lock; an empty file may be one
    // whose pid is on its way.
    struct stat st {};
    return {0, n <= 0 && ::fstat(fd, &st) == 0 && Young(st)};
}

/// The device being locked, and the names that are its own rather than a
/// path's or a link's.
struct Device {
    std::string Path;
    std::string PortPath; ///< as the user named it
    dev_t Node = 0;
    std::vector<std::string> OwnNames;
};

/// The device a program holding a lock has open instead of ours, when its
/// descriptors show one; empty when it has ours, or none, or cannot be seen.
std::string OtherDeviceOf(pid_t pid, dev_t node) {
    const auto open = TerminalsOpenBy(pid);
    if (!open || open->empty()) return {};
    for (const OpenTerminal& terminal : *open)
        if (terminal.Node == node) return {};
    return open->front().Path;
}

/// Throws the sentence for a lock under name that holder holds.
[[noreturn]] void Held(const Holder& holder, const std::string& name, const Device& device) {
    const std::string lockPath = LockPathOf(name);
    const std::string port = PrintableText(device.PortPath);
    if (holder.Unreadable)
        throw SerialError(port + " is locked by a program of user " + UserName(holder.Owner) +
                              ": its lock file " + PrintableText(lockPath) +
                              " cannot be read, so its holder cannot be told and it is taken as "
                              "held; ask that user, or root, to close it",
                          OpenFailureKind::Busy);
    if (holder.Pid == 0)
        throw SerialError(port + " is being taken by another program (its lock file " +
                              PrintableText(lockPath) +
                              " is not written yet); try again in a moment",
                          OpenFailureKind::Busy);
    const std::string program = ProgramWithPid(holder.Pid);
    const bool ownName =
        std::find(device.OwnNames.begin(), device.OwnNames.end(), name) != device.OwnNames.end();
    if (!ownName) {
        // Links of the same last name may lead to different devices.
        const std::string other = OtherDeviceOf(holder.Pid, device.Node);
        if (!other.empty())
            throw SerialError("the lock file " + PrintableText(lockPath) + ", named after " + port +
                                  ", is held by " + program + " for another device, " +
                                  PrintableText(other) + ", not for " + PrintableText(device.Path) +
                                  "; open this one by its own name, " + PrintableText(device.Path),
                              OpenFailureKind::Busy, program);
    }
    throw SerialError(port + " is in use by " + program, OpenFailureKind::Busy, program);
}

/// Throws when the lock under name is held; harmless when there is none.
void CheckLock(const std::string& name, const Device& device) {
    const std::string lockPath = LockPathOf(name);
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        struct stat st {};
        if ((errno == EACCES || errno == EPERM) && ::lstat(lockPath.c_str(), &st) == 0)
            Held({0, false, true, st.st_uid}, name, device);
        return;
    }
    const Holder holder = HolderIn(fd);
    ::close(fd);
    if (holder.Pid > 0 || holder.Busy) Held(holder, name, device);
}

/// Puts the complete lock file in place under name, taking over one left
/// behind by a program that has ended, only while it is still that file:
/// two programs taking over one lock at once never both hold it, and
/// neither removes the other's.
/// @param tmpPath the complete lock file, under a name of its own
/// @param name the lock's name
/// @param device the device locked, for the sentence of a holder
/// @return why it cannot be made there, for the serial log; the port goes on without it
/// @throws SerialError when a running program holds it, it cannot be read, or
///         one left behind cannot be removed
Trouble Take(const std::string& tmpPath, const std::string& name, const Device& device) {
    const std::string lockPath = LockPathOf(name);
    for (int round = 0; round < TakeoverWaits; ++round) {
        if (::link(tmpPath.c_str(), lockPath.c_str()) == 0) return std::nullopt;
        if (errno != EEXIST)
            return "cannot link " + PrintableText(lockPath) + " (" + SystemReason(errno) + ")";
        const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) continue; // let go meanwhile
            struct stat st {};
            if ((errno == EACCES || errno == EPERM) && ::lstat(lockPath.c_str(), &st) == 0)
                Held({0, false, true, st.st_uid}, name, device);
            return lockPath + " cannot be looked at (" + SystemReason(errno) + ")";
        }
        // Whoever takes over a stale lock holds its file's flock meanwhile,
        // and replaces it only while the name still leads to that file.
        struct stat opened {
        }, named{};
        const bool mine = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool same = ::fstat(fd, &opened) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
                          opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (!mine || !same) {
            // Another program is taking it over, or has just put its own there.
            ::close(fd);
            ::usleep(2000);
            continue;
        }
        const Holder holder = HolderIn(fd);
        if (holder.Pid > 0 || holder.Busy) {
            ::close(fd);
            Held(holder, name, device);
        }
        qCInfo(SerialLog, "%s was left behind by a program that has ended; taking it over",
               PrintableText(lockPath).c_str());
        const std::string claim = tmpPath + "." + std::to_string(round);
        int err = ::link(tmpPath.c_str(), claim.c_str()) == 0 ? 0 : errno;
        if (err == 0 && ::rename(claim.c_str(), lockPath.c_str()) != 0) err = errno;
        ::unlink(claim.c_str());
        ::close(fd);
        if (err == 0) return std::nullopt;
        throw SerialError(
            "the lock file " + PrintableText(lockPath) + " of " + PrintableText(device.PortPath) +
                ", left behind by a program that has ended, cannot be removed (" +
                SystemReason(err) + "): it is user " + UserName(opened.st_uid) +
                "'s; ask them, or root, to remove it",
            err == EACCES || err == EPERM ? OpenFailureKind::Permission : OpenFailureKind::Other);
    }
    // Never let go in all that time: as good as held.
    Held({}, name, device);
}

} // namespace

std::vector<std::string> LockNames(const std::string& devicePath, const std::string& portPath) {
    std::vector<std::string> names;
    AddBoth(names, devicePath);
    AddBoth(names, portPath);
    std::error_code ec;
    const fs::path whole = fs::absolute(portPath, ec).lexically_normal();
    if (!ec) AddBoth(names, whole.string());
    // Link by link, as a program that looks at one link at a time sees them.
    fs::path at = portPath;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code linkEc;
        if (!fs::is_symlink(at, linkEc)) break;
        AddBoth(names, at.string());
        const fs::path target = fs::read_symlink(at, linkEc);
        if (linkEc) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
        if (at.is_absolute()) AddBoth(names, at.lexically_normal().string());
    }
    for (const char* folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
        std::error_code dirEc;
        for (const fs::directory_entry& link : fs::directory_iterator(folder, dirEc)) {
            std::error_code linkEc;
            if (fs::canonical(link.path(), linkEc) != devicePath || linkEc) continue;
            AddBoth(names, link.path().string());
        }
    }
    return names;
}

LockFile::LockFile(const std::string& devicePath, const std::string& portPath) {
    const std::vector<std::string> names = LockNames(devicePath, portPath);
    Device device{devicePath, portPath, 0, {LastPart(devicePath), MinicomName(devicePath)}};
    if (struct stat st{}; ::stat(devicePath.c_str(), &st) == 0) device.Node = st.st_rdev;
    // Each program looks only under its own name: ours is made under
    // every one, so that minicom or cu, given another name for the device,
    // sees it too. The pid is written to a file of our own and then linked
    // into place, so whoever finds a lock finds it complete.
    std::string tmpPath = std::string(LockDir) + "/LTMP.XXXXXX";
    const int tmp = mkostemp(tmpPath.data(), O_CLOEXEC);
    if (tmp < 0) {
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)",
               PrintableText(portPath).c_str(), LockDir, std::strerror(errno));
        // Still, no other program's lock is overlooked.
        for (const std::string& name : names)
            CheckLock(name, device);
        return;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    struct stat made {};
    const bool written =
        ::write(tmp, text, length) == length && fchmod(tmp, 0644) == 0 && ::fstat(tmp, &made) == 0;
    ::close(tmp);
    fileDevice_ = made.st_dev;
    fileNode_ = made.st_ino;
    if (!written)
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)",
               PrintableText(portPath).c_str(), tmpPath.c_str(), std::strerror(errno));
    try {
        for (const std::string& name : names) {
            const Trouble notMade =
                written ? Take(tmpPath, name, device) : Trouble("the lock file cannot be written");
            if (notMade) {
                if (written)
                    qCInfo(SerialLog, "no lock file for %s: %s", PrintableText(portPath).c_str(),
                           notMade->c_str());
                CheckLock(name, device);
                continue;
            }
            paths_.push_back(LockPathOf(name));
            RemoveFileAtExit(paths_.back());
        }
    } catch (...) {
        ::unlink(tmpPath.c_str());
        Release();
        throw;
    }
    ::unlink(tmpPath.c_str());
}

LockFile::~LockFile() {
    Release();
}

const std::string& LockFile::Path() const {
    static const std::string none;
    return paths_.empty() ? none : paths_.front();
}

void LockFile::Release() {
    for (const std::string& path : paths_) {
        ForgetFileAtExit(path);
        // Only our own file goes: one put in its place, by a program that
        // took it for left behind, is that program's.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (st.st_dev != fileDevice_ || st.st_ino != fileNode_) {
            qCInfo(SerialLog, "%s is another program's now; left alone",
                   PrintableText(path).c_str());
            continue;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            TellUser("the lock file " + PrintableText(path) + " cannot be removed (" +
                     SystemReason(errno) + "); other programs take it for left behind");
    }
    paths_.clear();
}
