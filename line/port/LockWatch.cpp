#include "line/port/LockWatch.h"

#include "core/text/SystemReason.h"
#include "line/port/SerialLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

LockWatch::LockWatch(const std::string& folder, QObject* parent) : QObject(parent) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 &&
        inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        qCInfo(SerialLog, "%s cannot be watched (%s): a lock file removed there is not made again",
               folder.c_str(), SystemReason(errno).c_str());
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LockWatch::OnReadable);
}

LockWatch::~LockWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void LockWatch::OnReadable() {
    alignas(inotify_event) char events[4096];
    bool gone = false;
    while (::read(fd_, events, sizeof events) > 0)
        gone = true;
    if (gone) emit FilesGone();
}
