#include "line/port/SerialPort.h"
#include "core/line/ListenSchedule.h"

#include "core/text/OpenFailure.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"
#include "line/port/PortHolder.h"
#include "line/port/SerialLog.h"
#include "line/port/TerminalDevices.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::size_t FirstBufferSize = 64 * 1024; // well over the 8196 bytes a read must hold
// One Input() stops here even if a fast writer keeps the line full, so the
// event loop gets its turn; the rest waits for the next notification.
constexpr std::size_t MaxInput = 1024 * 1024;

/// The device a path leads to, with every symlink followed: what udev's
/// by-id links point at, and what other programs name their lock after.
std::string DeviceOf(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) throw SerialError(OpenFailure(path, errno), OpenFailureKindOf(errno));
    return resolved.get();
}

} // namespace

SerialPort::SerialPort(QObject* parent) : LineSource(parent), buffer_(FirstBufferSize) {
    // Named for whoever counts what wakes the viewer.
    retry_.setObjectName("port retry");
    pause_.setObjectName("pause end");
    retry_.setInterval(RetryInterval);
    connect(&retry_, &QTimer::timeout, this, &SerialPort::Retry);
    // A pause is timed to the millisecond, ending shortly before bytes are due.
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &SerialPort::Resume);
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Enter(State next) {
    // What each state holds: the line and its watch while up, the watch
    // only while watched, the pause timer while paused, the retry while away.
    const bool up = next == State::Watching || next == State::Paused;
    const bool away = next == State::Away || next == State::Stranger;
    if (!up) ReleaseLine();
    if (notifier_) notifier_->setEnabled(next == State::Watching);
    if (next != State::Paused) pause_.stop();
    if (!away) {
        retry_.stop();
        refusal_.clear();
    } else if (!retry_.isActive()) {
        retry_.start();
    }
    if (next != State::Stranger) other_.reset();
    if (next == State::Closed) path_.clear();
    if (next == state_) return;
    state_ = next;
    emit StateChanged(state_);
    emit Changed(SourceState());
}

LineSource::State SerialPort::SourceState() const {
    switch (state_) {
    case State::Closed:
        return LineSource::State::Closed;
    case State::Watching:
        return LineSource::State::Delivering;
    case State::Paused:
        return LineSource::State::Paused;
    case State::Away:
        return LineSource::State::Away;
    case State::Stranger:
        return LineSource::State::Stranger;
    }
    return LineSource::State::Closed;
}

void SerialPort::Open(const std::string& path, int baud) {
    const std::string device = DeviceOf(path);
    const bool up = state_ == State::Watching || state_ == State::Paused;
    if (!up || device != device_) {
        // Taken whole before the line in use is touched: a port that fails
        // leaves the camera's line as it was.
        UseLine(Take(path, device, baud), path, device, true);
        path_ = path;
        baud_ = baud;
        Enter(State::Watching);
        emit LineTaken();
        return;
    }
    // The device in use: its own lock files and descriptor lock would
    // refuse a second open, so it is let go first, and taken back as it
    // was when the new open fails.
    const std::string before = path_;
    ReleaseLine();
    try {
        UseLine(Take(path, device, baud), path, device, false);
    } catch (const SerialError&) {
        try {
            UseLine(Take(before, device_, baud_), before, device_, false);
            Enter(State::Watching);
            emit LineTaken();
        } catch (const SerialError&) {
            Close();
        }
        throw;
    }
    path_ = path;
    baud_ = baud;
    Enter(State::Watching);
    emit LineTaken();
}

void SerialPort::Close() {
    Enter(State::Closed);
}

SerialPort::TakenLine SerialPort::Take(const std::string& path, const std::string& device,
                                       int baud) const {
    // Also when a link followed at a replug leads to one of them now.
    RefuseSystemTerminal(path, device);
    TakenLine line{IdentifyPort(device, path, sysRoot_), StampOfLink(path), nullptr, nullptr};
    line.Lock = std::make_unique<LockFile>(device, path);
    // Programs that take no lock at all (scripts, serial monitors, minicom
    // outside /dev) would share the bytes with us, each getting a part.
    // While a line is waited for, the holder last seen is looked at first:
    // a look through every process costs milliseconds.
    if (IsLineTerminal(line.Identity.Node)) {
        const dev_t node = line.Identity.Node;
        const dev_t filesystem = line.Identity.Filesystem;
        if (!StillHolding(lastHolder_, node, filesystem))
            lastHolder_ = PidHolding(node, filesystem);
        if (lastHolder_ > 0) {
            const std::string holder = ProgramWithPid(lastHolder_);
            throw SerialError(PrintableText(path) + " is in use by " + holder,
                              OpenFailureKind::Busy, holder);
        }
    }
    line.Line = std::make_unique<Terminal>(device, path, line.Identity.Node, baud);
    return line;
}

void SerialPort::UseLine(TakenLine line, const std::string& path, const std::string& device,
                         bool readSettings) {
    ReleaseLine();
    lock_ = std::move(line.Lock);
    if (!lock_->Path().empty()) {
        lockWatch_ = std::make_unique<LockWatch>(this);
        connect(lockWatch_.get(), &LockWatch::FilesGone, this, &SerialPort::LockFilesGone);
        lockWatch_->Watch(lock_->Paths());
    }
    terminal_ = std::move(line.Line);
    if (readSettings) given_ = terminal_->Found();
    terminal_->GiveBackAtExit(given_);
    device_ = device;
    identity_ = std::move(line.Identity);
    link_ = line.Link;
    notifier_ = new QSocketNotifier(terminal_->Descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialPort::OnReadable);
    qCInfo(SerialLog, "%s open as %s, lock file %s", path.c_str(), device.c_str(),
           lock_->Path().empty() ? "none" : lock_->Path().c_str());
}

void SerialPort::ReleaseLine() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater(); // we may be inside its own signal
        notifier_ = nullptr;
    }
    if (terminal_) {
        terminal_->Close(given_);
        terminal_.reset();
    }
    // Our own removal is no other program's.
    lockWatch_.reset();
    lock_.reset();
    resumedAt_.reset();
}

void SerialPort::LockFilesGone() {
    if (!lock_ || !lockWatch_) return;
    std::vector<std::string> made;
    // A file made afresh is watched from then on; a name removed before its
    // watch began is found by looking once more.
    for (std::vector<std::string> round; !(round = lock_->MakeAgainWhereRemoved()).empty();) {
        lockWatch_->Watch(lock_->Paths());
        made.insert(made.end(), round.begin(), round.end());
    }
    for (const std::string& path : made)
        qCInfo(SerialLog, "%s was removed by another program; made again", path.c_str());
    if (made.empty() || lockMadeAgainSaid_) return;
    lockMadeAgainSaid_ = true;
    TellUser("the lock file " + PrintableText(made.front()) + " of " + PrintableText(path_) +
             " was removed by another program while serialcam holds the port (Debian's minicom "
             "removes it when it ends, whoever made it); it is made again, so that other "
             "programs still see the port taken");
}

void SerialPort::LineLost(const std::string& why, bool fromRead) {
    qCInfo(SerialLog, "%s went away (%s); trying it again every %d ms", path_.c_str(), why.c_str(),
           static_cast<int>(RetryInterval.count()));
    // Nothing more comes from this descriptor, and the device behind the
    // path may be another one when it is back: let both go now, so the
    // port is free for whoever takes it meanwhile.
    Enter(State::Away);
    if (fromRead) {
        // We are inside the receive handler: the report waits for the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Waiting()) emit LineDropped();
            },
            Qt::QueuedConnection);
    } else {
        emit LineDropped();
    }
}

void SerialPort::Retry() {
    try {
        // A link pointed at another device names that one now; the name it
        // led to before must lead to the same line again.
        const std::string device = DeviceOf(path_);
        bool followed = device != device_;
        if (!followed) {
            const PortIdentity now = IdentifyPort(device, path_, sysRoot_);
            // A link made afresh is a bridge restarted, pointing at its new
            // pseudo-terminal, which may well have the old one's number.
            const bool madeAfresh =
                link_.Node != 0 && IsPseudoTerminal(now.Node) && StampOfLink(path_) != link_;
            const bool same = SameLine(identity_, now);
            followed = !same;
            if (!same && !madeAfresh) {
                if (!other_ || !SameLine(*other_, now)) {
                    other_ = now;
                    Enter(State::Stranger);
                    emit StrangerUnderName(
                        PrintableText(path_) + " now leads to another device, not the camera's (" +
                        now.What + "): left alone; still waiting for the camera");
                }
                return;
            }
        }
        // The settings to give back are the line's own from the first
        // open, not ours that a line hung up and back may still have, nor
        // the driver's that a replugged adapter starts with.
        UseLine(Take(path_, device, baud_), path_, device, followed);
    } catch (const SerialError& e) {
        // The name leads to nothing now, or to a line that cannot be had:
        // the stranger is gone either way.
        if (state_ == State::Stranger) Enter(State::Away);
        NotBackYet(e);
        return;
    }
    Enter(State::Watching);
    emit LineTaken();
    emit LineBack();
}

void SerialPort::NotBackYet(const SerialError& error) {
    // A line still gone is simply looked for again at the next tick.
    if (error.Kind() == OpenFailureKind::Missing) {
        qCInfo(SerialLog, "%s not back yet: %s", PrintableText(path_).c_str(), error.what());
        return;
    }
    // One that is there but held by another program, not allowed to us, or
    // refusing our settings is worth saying, once for each reason.
    if (error.what() == refusal_) return;
    refusal_ = error.what();
    qCInfo(SerialLog, "%s is back but cannot be had: %s; trying it again every %d ms",
           PrintableText(path_).c_str(), error.what(), static_cast<int>(RetryInterval.count()));
    emit LineRefused(refusal_);
}

std::string SerialPort::OtherReader() const {
    if (!terminal_) return {};
    return ProgramHolding(identity_.Node, identity_.Filesystem);
}

SerialPort::PortRead SerialPort::Input() {
    PortRead read{{}, Clock::now(), std::exchange(resumedAt_, std::nullopt)};
    if (!terminal_) return read; // closed, or the line is gone
    const int fd = terminal_->Descriptor();
    std::size_t count = 0;
    for (;;) {
        if (count == buffer_.size()) {
            if (count >= MaxInput) break;
            buffer_.resize(2 * count);
        }
        const ssize_t n = ::read(fd, buffer_.data() + count, buffer_.size() - count);
        if (n > 0) {
            count += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // 0 is a hung-up line (a USB adapter pulled out), EIO the other
            // side of a pseudo-terminal closed; both stay so for ever.
            LineLost(n == 0 ? "a read gave end-of-file" : "a read failed: " + SystemReason(errno),
                     true);
            break;
        }
    }
    read.At = lastInputAt_ = Clock::now();
    read.Bytes = {buffer_.data(), count};
    return read;
}

void SerialPort::PauseFor(std::chrono::milliseconds pause) {
    if (state_ != State::Watching || pause.count() <= 0) return;
    const auto left = PauseLeft(lastInputAt_, pause, Clock::now());
    if (left.count() <= 0) return;
    pause_.start(left);
    Enter(State::Paused);
}

void SerialPort::Resume() {
    if (state_ != State::Paused) return;
    resumedAt_ = Clock::now();
    Enter(State::Watching);
    // What came meanwhile, or a hang-up, is taken now rather than on the
    // event loop's next round, which would wake it once more.
    OnReadable();
}

void SerialPort::OnReadable() {
    if (state_ != State::Watching) return;
    // A dead line polls readable for ever while reads give nothing; the
    // handler would be called in a tight loop. Look before raising anything.
    pollfd p{terminal_->Descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return; // interrupted: the notifier fires again
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        LineLost(p.revents & POLLHUP ? "poll reports a hang-up" : "poll reports an error", false);
    } else if (p.revents & POLLIN) {
        emit BytesWaiting();
    }
}
