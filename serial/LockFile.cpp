#include "serial/LockFile.h"

#include "core/PrintableText.h"
#include "core/Trouble.h"

#include "serial/GiveBackAtExit.h"
#include "serial/PortHolder.h"
#include "serial/SerialError.h"
#include "serial/SerialLog.h"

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
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* LockDir = "/var/lock";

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

/// What a lock file says about its holder.
struct Holder {
    pid_t Pid = 0;     ///< the program that holds it, when one does
    bool Busy = false; ///< held, by one still writing it (empty or unreadable and young)
};

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool Young(const std::string& lockPath) {
    struct stat st {};
    return ::lstat(lockPath.c_str(), &st) == 0 &&
           std::time(nullptr) - st.st_mtime < LockFile::YoungSeconds;
}

/// Who holds the lock at lockPath; nobody when it is missing, names a
/// program that has ended, or is empty or unreadable and old.
Holder LockHolder(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {0, errno != ENOENT && Young(lockPath)};
    unsigned char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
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
        return Alive(owner) ? Holder{owner, false} : Holder{};
    }
    // Text that names no program is no lock; an empty file may be one
    // whose pid is on its way.
    return {0, n <= 0 && Young(lockPath)};
}

/// Throws when the lock at lockPath is held.
void CheckLock(const std::string& lockPath, const std::string& portPath) {
    const Holder holder = LockHolder(lockPath);
    if (holder.Pid > 0) {
        const std::string program = ProgramWithPid(holder.Pid);
        throw SerialError(PrintableText(portPath) + " is in use by " + program,
                          OpenFailureKind::Busy, program);
    }
    if (holder.Busy)
        throw SerialError(
            PrintableText(portPath) + " is being taken by another program (its lock file " +
                PrintableText(lockPath) + " is not written yet); try again in a moment",
            OpenFailureKind::Busy);
}

/// Links the complete lock file into place, taking over one left behind.
/// @param tmpPath the complete lock file, under a name of its own
/// @param lockPath where it goes
/// @param portPath the port as the user named it, for the sentence of a holder
/// @return why it cannot be made there, for the serial log; the port goes on without it
/// @throws SerialError when a running program holds it
Trouble Take(const std::string& tmpPath, const std::string& lockPath, const std::string& portPath) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(tmpPath.c_str(), lockPath.c_str()) == 0) return std::nullopt;
        if (errno != EEXIST) return "cannot link " + lockPath + " (" + std::strerror(errno) + ")";
        CheckLock(lockPath, portPath);
        qCInfo(SerialLog, "%s was left behind by a program that has ended; taking it over",
               lockPath.c_str());
        ::unlink(lockPath.c_str());
    }
    return lockPath + " comes back each time it is taken over";
}

} // namespace

std::vector<std::string> LockNames(const std::string& devicePath, const std::string& portPath) {
    std::vector<std::string> names;
    Add(names, LastPart(devicePath));
    Add(names, MinicomName(portPath));
    // Link by link, as a program that looks at one link at a time sees them.
    fs::path at = portPath;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec)) break;
        Add(names, LastPart(at.string()));
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    for (const char* folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
        std::error_code ec;
        for (const fs::directory_entry& link : fs::directory_iterator(folder, ec)) {
            std::error_code linkEc;
            if (fs::canonical(link.path(), linkEc) != devicePath || linkEc) continue;
            Add(names, MinicomName(link.path().string()));
            Add(names, LastPart(link.path().string()));
        }
    }
    return names;
}

LockFile::LockFile(const std::string& devicePath, const std::string& portPath) {
    const std::vector<std::string> names = LockNames(devicePath, portPath);
    // Each program looks only under its own name: ours is made under
    // every one, so that minicom or cu, given another name for the device,
    // sees it too. The pid is written to a file of our own and then linked
    // into place, so whoever finds a lock finds it complete.
    std::string tmpPath = std::string(LockDir) + "/LTMP.XXXXXX";
    const int tmp = mkostemp(tmpPath.data(), O_CLOEXEC);
    if (tmp < 0) {
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)", portPath.c_str(),
               LockDir, std::strerror(errno));
        // Still, no other program's lock is overlooked.
        for (const std::string& name : names)
            CheckLock(LockPathOf(name), portPath);
        return;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = ::write(tmp, text, length) == length && fchmod(tmp, 0644) == 0;
    ::close(tmp);
    if (!written)
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)", portPath.c_str(),
               tmpPath.c_str(), std::strerror(errno));
    try {
        for (const std::string& name : names) {
            const std::string lockPath = LockPathOf(name);
            const Trouble notMade = written ? Take(tmpPath, lockPath, portPath)
                                            : Trouble("the lock file cannot be written");
            if (notMade) {
                if (written)
                    qCInfo(SerialLog, "no lock file for %s: %s", portPath.c_str(),
                           notMade->c_str());
                CheckLock(lockPath, portPath);
                continue;
            }
            paths_.push_back(lockPath);
            RemoveFileAtExit(lockPath);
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
        ::unlink(path.c_str());
    }
    paths_.clear();
}
