#include "serial/PortHolder.h"

#include "serial/PortList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::string ProgramWithPid(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    // Any program may give itself any name, escape sequences included.
    return (name.empty() ? std::string("another program") : PrintableText(name)) + " (pid " +
           std::to_string(pid) + ")";
}

std::string ProgramHolding(dev_t node) {
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code fdEc;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdEc)) {
            // Only device nodes are looked at: a descriptor of a file on a
            // network or user-space filesystem could keep a look waiting.
            std::error_code linkEc;
            if (fs::read_symlink(fd.path(), linkEc).string().rfind("/dev/", 0) != 0) continue;
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == node)
                return ProgramWithPid(static_cast<pid_t>(std::stol(pid)));
        }
    }
    return {};
}
