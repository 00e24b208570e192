#include "tools/sim/Simulator.h"

#include "core/line/LineSpeed.h"
#include "core/text/OpenFailure.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"
#include "tools/sim/FrameStream.h"
#include "tools/sim/Pty.h"
#include "tools/sim/Recording.h"
#include "tools/sim/SteadyTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto StopCheck = std::chrono::duration_cast<std::chrono::milliseconds>(
    std::chrono::duration<double>(StopCheckSeconds));
/// The speed a terminal is set to when the stream is paced by frames or not
/// at all: the camera's.
constexpr int DefaultLineBaud = 115200;
constexpr double SliceSeconds = 0.002;
/// Further behind its schedule than this, the pace starts over from now.
constexpr double MaxLagSeconds = 0.1;

/// Writes every byte to a non-blocking descriptor, waiting while the line
/// is full; false when stopped first.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::atomic<bool>& stop) {
    while (!bytes.empty()) {
        if (stop) return false;
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "write");
        } else {
            pollfd p{fd, POLLOUT, 0};
            // A pseudo-terminal whose reader has gone reports a hang-up at
            // once, without room: wait anyway rather than spin.
            if (::poll(&p, 1, StopCheck.count()) > 0 && !(p.revents & POLLOUT))
                std::this_thread::sleep_for(StopCheck);
        }
    }
    return true;
}

/// Whether path lies in /dev, where a name that is missing is a device not
/// plugged in, never a file to make.
bool InDevices(const std::string& path) {
    std::error_code ec;
    const std::string full = std::filesystem::weakly_canonical(path, ec).string();
    return ec || full.starts_with("/dev/");
}

/// Opens the port for writing, or the file, made when missing outside
/// /dev; a terminal comes out raw, 8N1, without modem control, at the baud
/// rate (115200 for one paced by frames or not at all).
int OpenPort(const SimOptions& options) {
    const std::string& path = options.Port;
    // Non-blocking, so that opening a serial port does not wait for a carrier.
    const int create = InDevices(path) ? 0 : O_CREAT;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | create, 0666);
    if (fd < 0) throw std::runtime_error(OpenFailure(path, errno, PortUse::WriteFrames));
    if (::isatty(fd)) {
        termios tio{};
        std::string why;
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL;
            tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
            if (tcsetattr(fd, TCSANOW, &tio) != 0) why = SystemReason(errno);
        } else {
            why = SystemReason(errno);
        }
        if (why.empty())
            why = SetLineSpeed(fd, options.Baud > 0 ? options.Baud : DefaultLineBaud).value_or("");
        if (!why.empty()) {
            ::close(fd);
            throw std::runtime_error("cannot set up the line " + path + ": " + why);
        }
    }
    return fd;
}

/// Waits until the reader of the pseudo-terminal's slave has closed it.
void WaitForReaderToLeave(int master, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{master, 0, 0};
        if (::poll(&p, 1, StopCheck.count()) > 0 && (p.revents & POLLHUP)) return;
    }
}

std::string LineFailure(const std::string& path, const std::system_error& error) {
    return "the line to " + path + " failed (" + SystemReason(error.code().value()) +
           "); was the device unplugged?";
}

} // namespace

std::uint64_t StreamFrames(int fd, const SimOptions& options, const std::atomic<bool>& stop) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");

    // Item n of the schedule, a frame at a frame rate and a byte at a baud
    // rate, is due at epoch + n * interval; counting from one epoch keeps
    // the errors of single sleeps from adding up.
    const bool byFrame = options.Fps > 0;
    const double interval = byFrame ? 1 / options.Fps : options.Baud > 0 ? 10.0 / options.Baud : 0;
    const std::size_t slice =
        !byFrame && options.Baud > 0
            ? std::max<std::size_t>(1, static_cast<std::size_t>(SliceSeconds / interval))
            : SIZE_MAX;
    double epoch = Now();
    std::uint64_t due = 0;
    std::uint64_t written = 0;

    FrameStream stream(options);
    std::vector<std::uint8_t> frame;
    // A recording with its times: each frame goes whole when its first byte
    // was read, counted from the epoch of the pass through it.
    const bool timed = !options.Times.empty();
    const double pass =
        timed
            ? options.Times.back().Seconds +
                  10.0 *
                      static_cast<double>(options.Recording.size() - options.Times.back().Offset) /
                      (options.Baud > 0 ? options.Baud : 115200)
            : 0;
    while (!stop && (options.Frames == 0 || written < options.Frames)) {
        frame.clear();
        std::size_t from = stream.RecordingOffset();
        if (timed && from == options.Recording.size()) {
            from = 0;
            epoch += pass;
        }
        if (!stream.AppendNextFrame(frame)) break; // the recording is played out
        if (timed) {
            const double dueTime = epoch + TimeOfByte(options.Times, from);
            const double now = Now();
            if (now - dueTime > MaxLagSeconds)
                epoch += now - dueTime;
            else if (!SleepUntil(dueTime, stop))
                return written;
            if (!WriteAll(fd, frame, stop)) return written;
            ++written;
            continue;
        }
        std::span<const std::uint8_t> rest(frame);
        while (!rest.empty()) {
            if (interval > 0) {
                const double dueTime = epoch + interval * static_cast<double>(due);
                const double now = Now();
                if (now - dueTime > MaxLagSeconds)
                    epoch += now - dueTime;
                else if (!SleepUntil(dueTime, stop))
                    return written;
            }
            const auto part = rest.first(std::min(slice, rest.size()));
            if (!WriteAll(fd, part, stop)) return written;
            rest = rest.subspan(part.size());
            if (!byFrame) due += part.size();
        }
        if (byFrame) ++due;
        ++written;
    }
    return written;
}

int RunSimulator(const SimOptions& options, const std::atomic<bool>& stop, std::ostream& out) {
    std::string path = options.Port;
    try {
        if (path.empty()) {
            Pty pty;
            path = pty.SlavePath();
            out << path << std::endl;
            StreamFrames(pty.Master(), options, stop);
            // Not stopped: the stream came to its end, so let the reader
            // take every byte of it.
            if (!stop) WaitForReaderToLeave(pty.Master(), stop);
            return 0;
        }
        const int fd = OpenPort(options);
        try {
            StreamFrames(fd, options, stop);
            if (::isatty(fd)) tcdrain(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return 0;
    } catch (const std::system_error& e) {
        TellUser(path.empty() ? "cannot make a pseudo-terminal: " + std::string(e.what())
                              : LineFailure(path, e));
    } catch (const std::runtime_error& e) {
        TellUser(e.what());
    }
    return 1;
}
