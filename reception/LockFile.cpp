/*
 * Claims a device by hard-linking a finished pid file to the lock name; link fails if the name
 * exists, so one program wins. The constructor clears a stale lock and tries again, throws if the
 * owner still runs, and otherwise goes on with path_ empty. The destructor goes by path_ alone and
 * so leaves a lock not made here.
 */
#include "reception/LockFile.h"

#include "reception/SerialError.h"
#include "reception/SerialLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* LockDir = "/var/lock";

// "/dev/ttyUSB0" gives "/var/lock/LCK..ttyUSB0"; a path without a slash is used whole.
std::string LockPathFor(const std::string& devicePath) {
    const auto slash = devicePath.find_last_of('/');
    return std::string(LockDir) + "/LCK.." +
           devicePath.substr(slash == std::string::npos ? 0 : slash + 1);
}

/// The pid a lock file names, or 0 when it names none (or is gone).
pid_t LockOwner(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 delivers nothing and only checks the pid; EPERM means the process exists but belongs to
// another user.
bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

LockFile::LockFile(const std::string& devicePath, const std::string& portPath) {
    const std::string lockPath = LockPathFor(devicePath);
    // The pid is written to a file of our own and then linked into place,
    // so whoever finds the lock finds it complete.
    std::string tmpPath = std::string(LockDir) + "/LTMP.XXXXXX";
    const int tmp = mkostemp(tmpPath.data(), O_CLOEXEC);
    if (tmp < 0) {
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)", portPath.c_str(),
               LockDir, std::strerror(errno));
        return;
    }
    char text[16];
    // Ten columns and a newline make 11 characters, which fit in text; strtol in LockOwner skips
    // the leading blanks.
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    // mkostemp creates the file for its owner alone; mode 0644 lets other users' programs read the
    // pid.
    const bool written = ::write(tmp, text, length) == length && fchmod(tmp, 0644) == 0;
    ::close(tmp);
    if (!written)
        qCInfo(SerialLog, "no lock file for %s: %s cannot be written (%s)", portPath.c_str(),
               tmpPath.c_str(), std::strerror(errno));
    for (int attempt = 0; written && attempt < 3; ++attempt) {
        if (::link(tmpPath.c_str(), lockPath.c_str()) == 0) {
            path_ = lockPath;
            break;
        }
        if (errno != EEXIST) {
            qCInfo(SerialLog, "no lock file for %s: cannot link %s (%s)", portPath.c_str(),
                   lockPath.c_str(), std::strerror(errno));
            break;
        }
        const pid_t owner = LockOwner(lockPath);
        // The destructor does not run after a throw from here, so the temporary file is removed
        // first.
        if (owner > 0 && Alive(owner)) {
            ::unlink(tmpPath.c_str());
            throw SerialError(portPath + " is in use by another program (pid " +
                              std::to_string(owner) + ")");
        }
        qCInfo(SerialLog, "%s was left behind by a program that has ended; taking it over",
               lockPath.c_str());
        ::unlink(lockPath.c_str());
    }
    ::unlink(tmpPath.c_str());
}

LockFile::~LockFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}
