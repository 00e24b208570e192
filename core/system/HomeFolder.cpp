/*
 * Fills in a missing HOME from the real user's password entry, changing the environment that later
 * getenv calls read.
 */
#include "core/system/HomeFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

bool HasHome() {
    const char* home = std::getenv("HOME");
    return home && *home;
}

std::string FindHomeWhenUnset() {
    if (HasHome()) return {};
    ::unsetenv("HOME"); // an empty one means none as well
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to tell, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user with no entry yields 0 with found null, so both are tested; "/" alone is refused, as
    // is a relative path.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/' && found->pw_dir[1] != '\0') {
        ::setenv("HOME", found->pw_dir, 1);
        return {};
    }
    return "HOME is not set and the password database names no home folder for user " +
           std::to_string(::getuid()) +
           ": the port is not remembered, and pictures are saved only with Save Picture As";
}
