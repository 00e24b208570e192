#pragma once
// The serial port the camera talks through: a terminal device opened raw at
// 115200 8N1 (or another speed) and watched on the event thread. When the
// line goes away it waits for the port to come back and takes it again.

#include "line/LineSource.h"
#include "line/port/LockFile.h"
#include "line/port/LockWatch.h"
#include "line/port/PortIdentity.h"
#include "line/port/SerialError.h"
#include "line/port/Terminal.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QSocketNotifier;

/// Receives only: nothing is ever written to the line. All of it runs on the
/// thread that created it, which must run a Qt event loop.
///
/// Its life, every change raised as StateChanged:
///
///     any      --Open()------------------------------------> Watching
///     Watching --PauseFor()--------------------------------> Paused
///     Paused   --the pause is over-------------------------> Watching
///     Watching, Paused --the line goes away (LineDropped)--> Away
///     Away     --another device under its name-------------> Stranger
///     Stranger --it is gone (nothing there, or refused)----> Away
///     Away, Stranger --the same line is back (LineBack)----> Watching
///     Away, Stranger --the link named made afresh, to a
///                      pseudo-terminal (LineBack)----------> Watching
///     any      --Close()-----------------------------------> Closed
///
/// Open() on another device takes the new line before it lets the current
/// one go, so a port that fails leaves the state as it was. As a LineSource
/// it is Delivering while Watching, and says LineTaken at each Open() and
/// LineBack; LineDropped when the other side closed, it was hung up or the
/// device was unplugged (its locks are let go at once, and its name is tried
/// again); LineBack when the line that went is taken again with the speed,
/// settings and locks of the first open: the same pseudo-terminal (one that
/// was closed never comes back), the same built-in port, the same USB
/// adapter, a link pointed elsewhere followed as udev names a device by it,
/// and a link made afresh to a new pseudo-terminal under the old number, as
/// a bridge restarted makes it.
class SerialPort : public LineSource {
    Q_OBJECT
  public:
    enum class State {
        Closed,   ///< no port
        Watching, ///< the line is up and watched
        Paused,   ///< the line is up and left unwatched inside a frame
        Away,     ///< the line went away; its name is tried every RetryInterval
        Stranger, ///< as Away, with another device under the name, left alone
    };
    Q_ENUM(State)

    /// One Input(): the bytes and when they were read.
    using PortRead = LineSource::Read;

    /// Half a second: a replugged adapter is seen at once, and each try is
    /// a few system calls.
    static constexpr std::chrono::milliseconds RetryInterval{500};

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// Takes the terminal device for this process alone and starts watching
    /// it; refused, naming it, while another program has it open (but for
    /// the one holding a pseudo-terminal's other end). The port in use is let go only once the new
    /// one is taken; when the device is the one in use (another speed, another name for it), it is
    /// let go first and taken back as it was should the new open fail. Taken: the lock files other
    /// programs look for (LockFile), a lock on the descriptor and, but for a
    /// pseudo-terminal, exclusive mode (Terminal). Set: raw at the speed,
    /// 8 data bits, no parity, 1 stop bit, no flow control, so every byte
    /// 0..255 arrives as it was sent. The settings it had are kept for
    /// Close() to give back, also after the line went away and came back.
    /// @param path the port as the user names it; a link is followed
    /// @param baud the line's speed, any rate its driver makes
    /// @throws SerialError when any of that fails; the port in use, if any, stays
    void Open(const std::string& path, int baud = 115200);

    State Current() const { return state_; }
    LineSource::State SourceState() const override;
    /// The port in use, as given to Open(); empty while closed.
    const std::string& Path() const override { return path_; }

    /// The speed of the last Open(), or the one set while the line is away.
    int Baud() const override { return baud_; }
    /// While the line is away: the speed it is taken back at.
    void SetBaud(int baud) { baud_ = baud; }

    /// Whether a port is in use: opened and not closed, also while the line is away.
    bool PortOpen() const { return state_ != State::Closed; }
    /// Whether the line is away and waited for.
    bool Waiting() const { return state_ == State::Away || state_ == State::Stranger; }
    /// Whether the line is watched: up and not paused.
    bool Listening() const { return state_ == State::Watching; }

    /// Another program that has the line open beside us now and so takes
    /// part of its bytes, as ProgramHolding names it; empty when none is
    /// seen or the line is not up. Looks through /proc at each call.
    std::string OtherReader() const;

    /// Where USB adapters are looked up, normally /sys; for tests.
    void UseSysfs(const std::filesystem::path& sysRoot) { sysRoot_ = sysRoot; }

    /// Releases the port and its locks, gives it back the settings it had
    /// before Open(), and stops waiting for it. Never blocks; harmless when closed.
    void Close();

    /// All bytes waiting now, read until the system has none left; none
    /// unless the line is up. A read that shows the line gone lets it
    /// go and raises LineDropped from the event loop later.
    PortRead Input() override;

    /// Leaves the line unwatched for a while, counted from the last Input():
    /// nothing needs reading yet. Zero, a pause already over, or a line not
    /// watched does nothing. A line that goes away meanwhile is seen when
    /// the pause ends.
    void PauseFor(std::chrono::milliseconds pause) override;

  signals:
    /// Every change of Current().
    void StateChanged(SerialPort::State state);
    /// While away: another device is under the port's name now and is left
    /// alone; raised once for each such device.
    /// @param sentence says so for the user and names the device
    void StrangerUnderName(const std::string& sentence);
    /// While away: the line is there but cannot be had yet (another program
    /// holds it, it is not allowed to us, or it refuses our settings); tried
    /// on all the same, and raised once for each such reason.
    /// @param sentence says so for the user, naming what holds the port where it can be seen
    void LineRefused(const std::string& sentence);

  private:
    /// Every change of state goes through here.
    void Enter(State next);
    /// The device's locks and terminal, taken for a line at baud.
    struct TakenLine {
        PortIdentity Identity;
        LinkStamp Link; ///< the path's link as it was when taken
        std::unique_ptr<LockFile> Lock;
        std::unique_ptr<Terminal> Line;
    };
    TakenLine Take(const std::string& path, const std::string& device, int baud) const;
    /// Makes line the one up and watched, letting go of any held before.
    void UseLine(TakenLine line, const std::string& path, const std::string& device,
                 bool readSettings);
    void ReleaseLine();
    void LineLost(const std::string& why, bool fromRead);
    void Retry();
    void NotBackYet(const SerialError& error);
    void OnReadable();
    void Resume();
    /// Makes again the lock files another program removed while we hold the line.
    void LockFilesGone();

    State state_ = State::Closed;
    std::string path_;                  ///< as given to Open(); empty while closed
    std::string device_;                ///< what path_ led to at the last open
    PortIdentity identity_;             ///< what device_ was at the last open
    LinkStamp link_;                    ///< path_'s link at the last open, if it is one
    mutable pid_t lastHolder_ = 0;      ///< the program last seen with the line open, if any
    std::optional<PortIdentity> other_; ///< the other device last reported while away
    std::string refusal_;               ///< the last reason said why the line cannot be had
    std::filesystem::path sysRoot_ = "/sys";
    LineSettings
        given_; ///< the settings to give back at Close(): the line's own from the first open
    int baud_ = 115200;
    std::unique_ptr<LockFile> lock_;
    std::unique_ptr<LockWatch> lockWatch_; ///< while the line is up with lock files
    bool lockMadeAgainSaid_ = false;       ///< said once a run
    std::unique_ptr<Terminal> terminal_;   ///< while the line is up
    QSocketNotifier* notifier_ = nullptr;  ///< while the line is up
    QTimer retry_;                         ///< runs while the line is away
    QTimer pause_;                         ///< runs while the line is paused
    std::vector<std::uint8_t> buffer_;     ///< holds what the last Input() read
    Clock::time_point lastInputAt_{};
    std::optional<Clock::time_point> resumedAt_; ///< the end of a pause no read has seen yet
};
