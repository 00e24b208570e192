#include "line/port/LockWatch.h"

#include "core/text/SystemReason.h"
#include "line/port/SerialLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

LockWatch::LockWatch(QObject* parent) : QObject(parent) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        qCInfo(SerialLog, "lock files cannot be watched (%s): one removed is not made again",
               SystemReason(errno).c_str());
        failureSaid_ = true;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LockWatch::OnReadable);
}

LockWatch::~LockWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void LockWatch::Watch(const std::vector<std::string>& paths) {
    if (fd_ < 0) return;
    // Every name of one file gives the same watch. Unlinking a name but the
    // last, and renaming another file over it, both tell the file as a
    // change of attributes (its count of links); the last unlink as its
    // deletion.
    for (const std::string& path : paths) {
        if (inotify_add_watch(fd_, path.c_str(), IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) >= 0 ||
            errno == ENOENT || failureSaid_)
            continue;
        qCInfo(SerialLog, "%s cannot be watched (%s): if it is removed it is not made again",
               path.c_str(), SystemReason(errno).c_str());
        failureSaid_ = true;
    }
}

void LockWatch::OnReadable() {
    alignas(inotify_event) char events[4096];
    bool gone = false;
    while (::read(fd_, events, sizeof events) > 0)
        gone = true;
    if (gone) emit FilesGone();
}
