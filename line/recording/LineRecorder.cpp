#include "line/recording/LineRecorder.h"

#include "core/recording/RecordingIndex.h"
#include "core/system/SteadyClock.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"
#include "line/port/PortHolder.h"
#include "line/port/TerminalDevices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::runtime_error Refused(const std::string& path, const std::string& why) {
    return std::runtime_error("cannot record the line into " + PrintableText(path) + ": " + why);
}

std::string CannotRecord(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        return "the folder " + PrintableText(folder.empty() ? "." : folder) + " does not exist";
    }
    case EACCES:
    case EPERM:
        return "no permission to write there; choose a file in a folder of your own";
    case EISDIR:
        return "it is a folder; give the name of a file to record into";
    case ENXIO:
        return "it is a pipe that no program reads; start the reader first";
    default:
        return SystemReason(err);
    }
}

/// The first link on the way to path that the kernel's protected-symlinks
/// rule refuses to follow: one in a sticky folder that anyone may write
/// (such as /tmp), owned neither by this user nor by the folder's owner, so
/// put there by someone else to lead the file elsewhere. Empty when none.
std::string PlantedLink(const std::filesystem::path& path, int depth = 0) {
    namespace fs = std::filesystem;
    if (depth > 40) return {}; // a loop: the open says so
    fs::path walked;
    for (const fs::path& part : path.lexically_normal()) {
        walked /= part;
        struct stat link {};
        if (::lstat(walked.c_str(), &link) != 0) return {};
        if (!S_ISLNK(link.st_mode)) continue;
        struct stat folder {};
        const fs::path parent = walked.parent_path().empty() ? "." : walked.parent_path();
        if (::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
            (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
            link.st_uid != folder.st_uid)
            return walked.string();
        std::error_code ec;
        const fs::path target = fs::read_symlink(walked, ec);
        if (ec) return {};
        const std::string inside =
            PlantedLink(target.is_absolute() ? target : parent / target, depth + 1);
        if (!inside.empty()) return inside;
    }
    return {};
}

/// Takes the lock on the file open on fd that every recorder holds while it
/// writes, so that two never write one file, their bytes interleaved.
/// Returns the program that holds it ("serialcam (pid 4725)"), or empty
/// when it is ours now or the filesystem takes no locks.
std::string LockForWriting(int fd, const struct stat& st) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return {};
    const pid_t holder = PidLockingFile(st.st_dev, st.st_ino);
    return holder > 0 ? ProgramWithPid(holder) : "another program";
}

/// What rules out the node st as a place to record into, or empty.
std::string NoPlaceToRecord(const struct stat& st, const struct stat* port) {
    if (!S_ISCHR(st.st_mode)) return {};
    if (port && S_ISCHR(port->st_mode) && port->st_rdev == st.st_rdev)
        return "it is the port the camera is read from, and recording into it would send the "
               "camera's bytes back; record into a file or a pipe";
    if (IsTerminalDevice(st.st_rdev))
        return "it is a terminal (a serial port, a terminal window or a console), and recording "
               "into it would send the bytes out on it; record into a file or a pipe";
    if (const std::string tty = TerminalBeneath(st.st_rdev); !tty.empty())
        return "it is the device behind the serial port " + tty + "; record into a file or a pipe";
    return {};
}

} // namespace

struct LineRecorder::Writer {
    std::string path;
    int fd = -1;
    int wake = -1; ///< an eventfd the end writes to, so a wait on a full pipe ends at once
    bool created = false;
    bool handedOver = false;

    std::string indexPath;
    int indexFd = -1; ///< the index beside a recording into a regular file; -1: none
    bool indexCreated = false;
    double startedAt = 0;         ///< the steady clock when the recording began
    double secondsBase = 0;       ///< the index's time at startedAt
    std::uint64_t nextOffset = 0; ///< under mutex: where the next read goes in the file

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> queued; ///< under mutex
    std::string queuedIndex;          ///< under mutex: the index's lines of the queued reads
    bool ending = false;              ///< under mutex: the recorder is going
    bool stopped = false;             ///< under mutex: the recording stopped for good
    /// Under mutex: when the end stops waiting for a slow reader.
    std::chrono::steady_clock::time_point finishBy = std::chrono::steady_clock::time_point::max();
    std::function<void(const std::string&)> told;
    std::thread thread;

    ~Writer() {
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
        if (indexFd >= 0) ::close(indexFd);
    }

    /// Stops the recording for good and says why, once.
    void Stop(const std::string& why) {
        {
            const std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
            queued.clear();
            queuedIndex.clear();
        }
        if (told)
            told("recording the line into " + PrintableText(path) + " stopped: " + why +
                 "; the file holds what came before, and the pictures go on");
    }

    /// The time the end leaves for the bytes still queued; the far future
    /// until the recorder goes.
    std::chrono::steady_clock::time_point FinishBy() {
        const std::lock_guard lock(mutex);
        return finishBy;
    }

    /// Writes all of bytes. A full pipe is waited for as long as its reader
    /// takes something within StallSeconds, and until FinishBy. Returns an
    /// errno value, ETIMEDOUT for a reader that stopped, ECANCELED for one
    /// too slow for the end, or 0.
    int WriteAll(std::span<const std::uint8_t> bytes) {
        using Clock = std::chrono::steady_clock;
        auto stallAt = Clock::now() + std::chrono::seconds(StallSeconds);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n >= 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(n));
                stallAt = Clock::now() + std::chrono::seconds(StallSeconds);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return errno;
            const auto finish = FinishBy();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                std::min(stallAt, finish) - Clock::now());
            if (left.count() <= 0) return finish <= stallAt ? ECANCELED : ETIMEDOUT;
            // Once the end has come the wake-up stays readable: only the pipe is watched.
            const bool ending = finish != Clock::time_point::max();
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, ending ? 1 : 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return errno;
        }
        return 0;
    }

    /// Writes the index's lines of a batch whose bytes are on the disk, and
    /// syncs them; an errno value or 0.
    int WriteIndex(const std::string& lines) {
        std::string_view rest = lines;
        while (!rest.empty()) {
            const ssize_t n = ::write(indexFd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return ::fdatasync(indexFd) == 0 ? 0 : errno;
    }

    void Run() {
        std::vector<std::uint8_t> batch;
        std::string batchIndex;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queued.empty() || ending || stopped; });
                if (stopped) return;
                batch.clear();
                batch.swap(queued);
                batchIndex.clear();
                batchIndex.swap(queuedIndex);
            }
            if (batch.empty()) return; // the end, with everything written
            int err = WriteAll(batch);
            // A pipe or a terminal cannot be synced and needs no syncing.
            if (err == 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
            // After the bytes, so the index never names bytes the file lacks.
            if (err == 0 && indexFd >= 0) {
                if (const int indexErr = WriteIndex(batchIndex); indexErr != 0) {
                    Stop(std::string("its index ") + PrintableText(indexPath) +
                         " cannot be written (" +
                         (indexErr == ENOSPC ? "the disk is full" : SystemReason(indexErr)) + ")");
                    return;
                }
            }
            if (err == ECANCELED) {
                // Said when the end came; a stop said already is not told again.
                const std::lock_guard lock(mutex);
                if (!stopped)
                    TellUser("recording the line into " + PrintableText(path) +
                             ": its reader took no more before the end; the last bytes read are "
                             "not in it");
                return;
            }
            if (err == ETIMEDOUT)
                Stop("its reader has taken nothing for " + std::to_string(StallSeconds) +
                     " seconds");
            else if (err == ENOSPC)
                Stop("the disk is full");
            else if (err != 0)
                Stop(SystemReason(err));
            if (err != 0) return;
        }
    }
};

LineRecorder::LineRecorder(const std::string& path, const std::string& portPath)
    : writer_(std::make_shared<Writer>()) {
    writer_->path = path;
    if (const std::string link = PlantedLink(path); !link.empty())
        throw Refused(path, "it leads through " + PrintableText(link) +
                                ", a link that another user put into a folder everyone may "
                                "write to; record into a file of your own");
    struct stat port {};
    const bool havePort = !portPath.empty() && ::stat(portPath.c_str(), &port) == 0;
    // Looked at before the open, which on a serial port would already
    // change its lines.
    if (struct stat node{}; ::stat(path.c_str(), &node) == 0)
        if (const std::string why = NoPlaceToRecord(node, havePort ? &port : nullptr); !why.empty())
            throw Refused(path, why);
    // Without O_NONBLOCK a pipe with no reader would keep the open waiting
    // for one, before any window, for ever; with it that open fails at once,
    // and a full pipe later makes the writer wait where it can be ended.
    constexpr int Flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    writer_->created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), Flags);
    if (fd < 0) throw Refused(path, CannotRecord(path, errno));
    writer_->fd = fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) throw Refused(path, SystemReason(errno));
    // What was opened may not be what was looked at.
    std::string why = NoPlaceToRecord(opened, havePort ? &port : nullptr);
    if (why.empty() && ::isatty(fd)) why = NoPlaceToRecord(opened, nullptr);
    if (!why.empty()) throw Refused(path, why);
    if (S_ISREG(opened.st_mode))
        if (const std::string holder = LockForWriting(fd, opened); !holder.empty())
            throw Refused(path, holder + " is recording into it already; record into another "
                                         "file, or end that recording first");
    writer_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (writer_->wake < 0) throw Refused(path, SystemReason(errno));
    // A pipe or a device has no offsets to name: only a file gets an index.
    if (S_ISREG(opened.st_mode)) {
        try {
            OpenIndex(static_cast<std::uint64_t>(opened.st_size), havePort ? &port : nullptr);
        } catch (...) {
            // Refused whole: neither file stays behind when made for this run.
            Abandon();
            throw;
        }
    }
    writer_->thread = std::thread([writer = writer_] { writer->Run(); });
}

void LineRecorder::OpenIndex(std::uint64_t recorded, const struct stat* port) {
    Writer& w = *writer_;
    w.indexPath = IndexPathOf(w.path);
    const std::string& index = w.indexPath;
    const std::string name = PrintableText(index);
    w.nextOffset = recorded;
    w.startedAt = SteadySeconds();
    if (const std::string link = PlantedLink(index); !link.empty())
        throw Refused(w.path, "its index " + name + " would lead through " + PrintableText(link) +
                                  ", a link that another user put into a folder everyone may "
                                  "write to; record into a file of your own");
    if (struct stat node{}; ::stat(index.c_str(), &node) == 0) {
        if (const std::string why = NoPlaceToRecord(node, port); !why.empty())
            throw Refused(w.path, "its index " + name + ": " + why);
        if (!S_ISREG(node.st_mode))
            throw Refused(w.path, "its index " + name + " is not a file; move it away");
    }
    constexpr int Flags = O_RDWR | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(index.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    w.indexCreated = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(index.c_str(), Flags);
    if (fd < 0) throw Refused(w.path, "its index " + name + ": " + CannotRecord(index, errno));
    w.indexFd = fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) throw Refused(w.path, SystemReason(errno));
    if (!S_ISREG(opened.st_mode))
        throw Refused(w.path, "its index " + name + " is not a file; move it away");
    if (const std::string holder = LockForWriting(fd, opened); !holder.empty())
        throw Refused(w.path, "its index " + name + " is being written by " + holder +
                                  ", for another recording; record into another file, or end "
                                  "that recording first");
    const auto now = std::chrono::system_clock::now();
    const std::int64_t nowMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    if (opened.st_size == 0) {
        if (recorded > 0 && !w.indexCreated)
            throw Refused(w.path, "its index " + name +
                                      " is empty while the recording is not; move it away");
        // Written with the first batch, on the writer's thread and synced.
        w.queuedIndex = IndexHeader(nowMicros);
        return;
    }
    if (recorded == 0)
        throw Refused(w.path, "an index " + name +
                                  " is there already, of a recording that is not; move it away");
    // Going on with an index that is there: its times go on from its start.
    std::optional<IndexFile> reading = IndexFile::Open(index, recorded);
    std::optional<TimedRead> first = reading ? reading->Next() : std::nullopt;
    const std::optional<std::int64_t> start = reading ? reading->StartMicroseconds() : std::nullopt;
    const std::optional<TimedRead> last = reading ? reading->LastRead() : std::nullopt;
    if (!start || (!first && reading->Problem()) || (first && !last))
        throw Refused(w.path, "its index " + name +
                                  " is not one this recording can go on with; move it away");
    const double since = static_cast<double>(nowMicros - *start) / 1e6;
    w.secondsBase = std::max(since, last ? last->Seconds : 0.0);
}

LineRecorder::~LineRecorder() {
    {
        const std::lock_guard lock(writer_->mutex);
        writer_->ending = true;
        writer_->finishBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(FinishMs);
    }
    writer_->changed.notify_one();
    const std::uint64_t one = 1;
    if (::write(writer_->wake, &one, sizeof one) < 0) {
        // The counter cannot be full: nothing else writes to it.
    }
    writer_->thread.join();
    // Nothing came: an index of no reads would only stand in a later run's way.
    if (writer_->indexCreated && !writer_->handedOver) ::unlink(writer_->indexPath.c_str());
}

void LineRecorder::WhenStopped(std::function<void(const std::string&)> told) {
    writer_->told = std::move(told);
}

const std::string& LineRecorder::Path() const {
    return writer_->path;
}

void LineRecorder::Append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    bool full = false;
    {
        const std::lock_guard lock(writer_->mutex);
        if (writer_->stopped) return;
        writer_->handedOver = true;
        full = writer_->queued.size() + bytes.size() > QueueLimit;
        if (!full) {
            writer_->queued.insert(writer_->queued.end(), bytes.begin(), bytes.end());
            if (writer_->indexFd >= 0) {
                const double seconds =
                    writer_->secondsBase + (SteadySeconds() - writer_->startedAt);
                writer_->queuedIndex += IndexLine({writer_->nextOffset, seconds});
                writer_->nextOffset += bytes.size();
            }
        }
    }
    if (full)
        writer_->Stop("more than " + std::to_string(QueueLimit >> 20) +
                      " MiB read were waiting to be written");
    writer_->changed.notify_one();
}

void LineRecorder::Abandon() {
    const std::lock_guard lock(writer_->mutex);
    if (writer_->handedOver) return;
    if (writer_->created) {
        ::unlink(writer_->path.c_str());
        writer_->created = false;
    }
    if (writer_->indexCreated) {
        ::unlink(writer_->indexPath.c_str());
        writer_->indexCreated = false;
    }
}
