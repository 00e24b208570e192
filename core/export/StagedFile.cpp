#include "core/export/StagedFile.h"

#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The temporaries made and not yet put in place or removed. Qt ends a
/// program whose display went away with exit(1), which runs no destructor
/// of ours: an atexit handler removes them then, so no hidden file of tens
/// of megabytes is left behind.
struct Pending {
    std::timed_mutex Lock;
    std::set<std::string> Files, Folders;
};

Pending& PendingTemporaries();

void RemovePendingAtExit() {
    Pending& pending = PendingTemporaries();
    // An export on another thread between two steps does not hold up the end.
    const bool held = pending.Lock.try_lock_for(std::chrono::milliseconds(200));
    for (const std::string& file : pending.Files)
        ::unlink(file.c_str());
    for (const std::string& folder : pending.Folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    pending.Files.clear();
    pending.Folders.clear();
    if (held) pending.Lock.unlock();
}

Pending& PendingTemporaries() {
    // Never destroyed, so that it outlives every exit handler.
    static Pending* const pending = [] {
        auto* made = new Pending;
        std::atexit(RemovePendingAtExit);
        return made;
    }();
    return *pending;
}

void Track(std::set<std::string> Pending::*list, const std::string& path, bool pending) {
    Pending& all = PendingTemporaries();
    const std::lock_guard hold(all.Lock);
    if (pending)
        (all.*list).insert(path);
    else
        (all.*list).erase(path);
}

/// Written to the disk in pieces this large: giflib hands over a few bytes at a time.
constexpr std::size_t BufferSize = 1 << 16;

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

/// folder/.name.XXXXXX: hidden, beside the final name, so the rename stays in one file system.
std::string TemporaryTemplate(const std::string& path) {
    const std::filesystem::path p(path);
    return (std::filesystem::path(FolderOf(path)) / ("." + p.filename().string() + ".XXXXXX"))
        .string();
}

ExportError Refused(const std::string& path, const std::string& why) {
    return ExportError("cannot export to " + PrintableText(path) + ": " + why);
}

std::string CannotMake(const std::string& path, int err) {
    std::error_code ignored;
    // A folder that is there and still says "no such file" is one the system keeps (/proc).
    if ((err == ENOENT || err == ENOTDIR) &&
        !std::filesystem::is_directory(FolderOf(path), ignored))
        return "the folder " + PrintableText(FolderOf(path)) + " does not exist";
    return WriteFailure(err == ENOENT ? EACCES : err);
}

} // namespace

std::string WriteFailure(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "no permission to write there; choose a folder of your own";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file grew larger than this system allows";
    default:
        return SystemReason(err);
    }
}

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    struct stat there {};
    if (::stat(finalPath_.c_str(), &there) == 0 && !S_ISREG(there.st_mode))
        throw Refused(finalPath_, S_ISDIR(there.st_mode)
                                      ? "it is a folder; give the name of a file"
                                      : "it is not a regular file, and is kept as it is");
    const bool replaces = ::stat(finalPath_.c_str(), &there) == 0;
    std::string name = TemporaryTemplate(finalPath_);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw Refused(finalPath_, CannotMake(finalPath_, errno));
    Track(&Pending::Files, name, true);
    // A file replaced keeps its permissions (one kept private stays so); a
    // new one is readable as any new file of the user's, not only by its
    // owner as mkstemp makes it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, replaces ? there.st_mode & 07777 : 0666 & ~mask);
    temporaryPath_ = std::move(name);
    buffer_.reserve(BufferSize);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporaryPath_.c_str());
    Track(&Pending::Files, temporaryPath_, false);
}

void StagedFile::Write(const void* data, std::size_t size) {
    if (error_) return;
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > BufferSize) Flush();
    if (size >= BufferSize) {
        while (size > 0 && !error_) {
            const ssize_t n = ::write(fd_, bytes, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void StagedFile::Flush() {
    std::size_t at = 0;
    while (at < buffer_.size() && !error_) {
        const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
        at += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void StagedFile::Fail(int err) {
    if (!error_) error_ = err;
    buffer_.clear();
}

void StagedFile::Commit() {
    Flush();
    if (!error_ && ::fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
    if (!error_ && ::close(fd_) != 0) error_ = errno;
    fd_ = -1;
    if (!error_ && ::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) error_ = errno;
    if (error_) {
        ::unlink(temporaryPath_.c_str());
        Track(&Pending::Files, temporaryPath_, false);
        throw Refused(finalPath_, WriteFailure(error_));
    }
    committed_ = true;
    Track(&Pending::Files, temporaryPath_, false);
}

StagedFolder::StagedFolder(std::string finalPath) : finalPath_(std::move(finalPath)) {
    struct stat there {};
    if (::lstat(finalPath_.c_str(), &there) == 0)
        throw Refused(finalPath_, "something is there already; give the name of a new folder, "
                                  "so that nothing is overwritten");
    std::string name = TemporaryTemplate(finalPath_);
    if (!::mkdtemp(name.data())) throw Refused(finalPath_, CannotMake(finalPath_, errno));
    Track(&Pending::Folders, name, true);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(name.c_str(), 0777 & ~mask);
    temporaryPath_ = std::move(name);
}

void StagedFolder::Add(const std::string& name, const void* data, std::size_t size) {
    const std::string path = (std::filesystem::path(temporaryPath_) / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Refused(finalPath_, WriteFailure(errno));
    const char* bytes = static_cast<const char*>(data);
    int err = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !err) err = errno;
    if (err) throw Refused(finalPath_, WriteFailure(err));
}

StagedFolder::~StagedFolder() {
    Track(&Pending::Folders, temporaryPath_, false);
    if (committed_) return;
    std::error_code ignored;
    std::filesystem::remove_all(temporaryPath_, ignored);
}

void StagedFolder::Commit() {
    // What was written into the folder is on the disk before it shows under its name.
    if (const int fd = ::open(temporaryPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    // No replacing: a folder made under the name meanwhile is someone's.
    if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(),
                    RENAME_NOREPLACE) != 0) {
        const int err = errno;
        std::error_code ignored;
        std::filesystem::remove_all(temporaryPath_, ignored);
        Track(&Pending::Folders, temporaryPath_, false);
        committed_ = true;
        throw Refused(finalPath_, err == EEXIST ? "something was put there meanwhile, and is kept"
                                                : WriteFailure(err));
    }
    Track(&Pending::Folders, temporaryPath_, false);
    committed_ = true;
}
