#include "tools/demo/LocalSer2net.h"

#include "core/text/PrintableText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

/// A TCP port of 127.0.0.1 that nothing listened on a moment ago.
int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    // Port 0 in the zeroed address lets the kernel choose; getsockname then tells which. A result
    // of 0 means failure, and the caller skips it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = ntohs(at.sin_port);
    ::close(probe);
    return port;
}

/// Whether something listens on 127.0.0.1:port, read from the kernel's
/// table: a connection to find out would have ser2net open the line.
bool Listening(int port) {
    char wanted[32];
    // The table shows address and port in hex, the address as a little-endian machine stores it:
    // port 8080 gives 0100007F:1F90.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row);
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is LISTEN; a mere connection from the same local port does not count.
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

} // namespace

LocalSer2net::LocalSer2net(const std::string& devicePath) : devicePath_(devicePath) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/serialcam-demo-XXXXXX";
    // mkdtemp writes the final name over the X's in place.
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("no folder for ser2net's settings in " +
                                 folder.substr(0, folder.rfind('/')) + ": " + std::strerror(errno));
    folder_ = folder;
    config_ = folder_ + "/ser2net.yaml";
    // A port free when asked may be taken before ser2net binds it: it then
    // ends at once, and another is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = FreePort();
        if (port != 0 && Run(port)) {
            address_ = "rfc2217://127.0.0.1:" + std::to_string(port);
            return;
        }
    }
    // Read before the folder goes; it holds the output of all attempts.
    std::ifstream log(folder_ + "/ser2net.log");
    std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder_);
    // Matches the text the child writes in Run; change both together.
    if (said.find("ser2net was not found") != std::string::npos)
        throw std::runtime_error(
            "ser2net is not installed: install it (sudo apt install ser2net) to see the "
            "camera served over the network");
    throw std::runtime_error("ser2net did not start; it said: " + PrintableText(said));
}

bool LocalSer2net::Run(int port) {
    {
        // The block closes the file, so it is complete before ser2net reads it.
        std::ofstream yaml(config_);
        yaml << "connection: &camera\n"
             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
             << "  connector: serialdev," << devicePath_ << ",115200n81,local\n";
        if (!yaml) return false;
    }
    const std::string logPath = folder_ + "/ser2net.log";
    const std::string pidPath = folder_ + "/ser2net.pid";
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        // In the child only what is safe between fork and exec.
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) ::dup2(none, STDIN_FILENO);
        // -n: in the foreground, -d: no daemon, so that it ends with the demo.
        ::execlp("ser2net", "ser2net", "-n", "-d", "-c", config_.c_str(), "-P", pidPath.c_str(),
                 static_cast<char*>(nullptr));
        // Reached only when execlp failed. write and _exit leave the parent's copied buffers and
        // exit handlers alone.
        static const char missing[] = "ser2net was not found\n";
        [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, missing, sizeof missing - 1);
        ::_exit(127);
    }
    ::close(log);
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Listening(port)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped: the number may pass to another process, which Stop must not signal.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void LocalSer2net::Stop() {
    // Also guards kill: a pid of -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    // 0 means still running. After two seconds SIGKILL follows, with a blocking wait so that no
    // zombie stays.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

LocalSer2net::~LocalSer2net() {
    // Stopped first, so that ser2net no longer writes into the folder being removed.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
