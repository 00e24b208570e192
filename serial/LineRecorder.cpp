#include "serial/LineRecorder.h"

#include "core/SystemReason.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string CannotRecord(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        return "cannot record the line into " + path + ": the folder " +
               (folder.empty() ? "." : folder) + " does not exist";
    }
    case EACCES:
    case EPERM:
    case EROFS:
        return "cannot record the line into " + path +
               ": no permission to write there; choose a file in a folder of your own";
    case EISDIR:
        return "cannot record the line into " + path +
               ": it is a folder; give the name of a file to record into";
    case ENXIO:
        return "cannot record the line into " + path +
               ": it is a pipe that no program reads; start the reader first";
    default:
        return "cannot record the line into " + path + ": " + SystemReason(err);
    }
}

} // namespace

LineRecorder::LineRecorder(const std::string& path) : path_(path) {
    // Without O_NONBLOCK a pipe with no reader would keep the open waiting
    // for one, before any window, for ever; with it that open fails at once.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                 0666);
    if (fd_ < 0) throw std::runtime_error(CannotRecord(path, errno));
    // Writes wait as before: a recording keeps every byte, and a full pipe
    // holds the viewer back rather than lose some.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error(CannotRecord(path, err));
    }
}

LineRecorder::~LineRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

Trouble LineRecorder::Append(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || bytes.empty()) return std::nullopt;
    int err = 0;
    while (!bytes.empty() && err == 0) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n >= 0)
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        else if (errno != EINTR)
            err = errno;
    }
    // A pipe or a terminal cannot be synced and needs no syncing.
    if (err == 0 && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (err == 0) return std::nullopt;

    ::close(fd_);
    fd_ = -1;
    const std::string why = err == ENOSPC ? "the disk is full" : SystemReason(err);
    return "recording the line into " + path_ + " stopped: " + why +
           "; the file holds what came before, and the pictures go on";
}
