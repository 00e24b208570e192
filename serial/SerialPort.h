#pragma once
// The serial port the camera talks through: a terminal device opened raw at
// 115200 8N1 (or another speed) and watched on the event thread, reporting
// arrivals as event codes the way a comm control does. When the line goes
// away it waits for the port to come back and takes it again.

#include "core/ListenSchedule.h"
#include "serial/LockFile.h"
#include "serial/PortIdentity.h"
#include "serial/SerialError.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <termios.h>

class QSocketNotifier;

/// Receives only: nothing is ever written to the line. All of it runs on the
/// thread that created it, which must run a Qt event loop.
class SerialPort : public QObject {
    Q_OBJECT
  public:
    static constexpr int CommEvReceive = 2; ///< characters are waiting; Input() takes them
    /// The line went away (the other side closed, the line was hung up, the
    /// device was unplugged): nothing more arrives from it. The device and
    /// its locks are let go at once, and the port's path is tried again
    /// every RetryInterval.
    static constexpr int CommEvLineDropped = 5;
    /// After CommEvLineDropped, the path opened again, with the settings,
    /// locks and exclusive mode of the first open; characters may follow.
    /// Like a DSR change: the device is ready again. Only the line that went
    /// is taken back: the same pseudo-terminal (one that was closed never
    /// comes back), the same built-in port, the same USB adapter; a link
    /// that was pointed elsewhere is followed, as udev names a device by it.
    static constexpr int CommEvLineBack = 4;
    /// Half a second: a replugged adapter is seen at once, and each try is
    /// a few system calls.
    static constexpr std::chrono::milliseconds RetryInterval{500};

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// Takes the terminal device at path for this process alone (the lock
    /// file /var/lock/LCK..<name> where that directory is writable, named
    /// after the device a symlink leads to, once no other program's lock
    /// under any of the device's names is held; a lock on the descriptor;
    /// the terminal's exclusive mode, but for a pseudo-terminal, which would
    /// keep it after a crash for as long as its other side stays open),
    /// reads its settings for Close() to give back, sets it to raw baud (any
    /// rate the driver makes, read back after setting), 8 data bits,
    /// no parity, 1 stop bit, no flow control, so every byte 0..255 arrives
    /// as it was sent, raises DTR and holds RTS low (lines a pseudo-terminal
    /// lacks, which is no fault), and starts watching it. Throws SerialError
    /// and stays closed when any of that fails. An open port is closed first.
    /// A line that comes back is opened at the same speed.
    void Open(const std::string& path, int baud = 115200);

    enum class State { Closed, Watching, Paused, Away, Stranger };
    State Current() const {
        if (path_.empty()) return State::Closed;
        if (retry_.isActive()) return other_ ? State::Stranger : State::Away;
        return pause_.isActive() ? State::Paused : State::Watching;
    }
    const std::string& Path() const { return path_; }

    /// The speed of the last Open().
    int Baud() const { return baud_; }
    /// While the line is waited for: the speed it is taken back at.
    void SetBaud(int baud) { baud_ = baud; }

    /// True from a successful Open() until Close(), also while the line is
    /// gone and waited for.
    bool PortOpen() const { return !path_.empty(); }

    /// True while the line is gone and the path is tried again.
    bool Waiting() const { return retry_.isActive(); }

    /// Where USB adapters are looked up, normally /sys; for tests.
    void UseSysfs(const std::filesystem::path& sysRoot) { sysRoot_ = sysRoot; }

    /// Releases the port and its locks, gives it back the settings it had
    /// at the open (unless the line went away), and stops waiting for it. Never
    /// blocks (nothing is ever written, so there is nothing to drain);
    /// harmless when closed.
    void Close();

    /// All bytes waiting now, read until the system has none left, empty if
    /// there are none or the line is not up. The span stays valid until the
    /// next Input() or Close(). A read that shows the line gone lets it go
    /// and reports CommEvLineDropped from the event loop later.
    std::span<const std::uint8_t> Input();

    /// Called once what the last Input() gave has been decoded: leaves the
    /// line unwatched while nothing on it needs reading yet (the middle of
    /// a frame, paced by the line's speed), and watches it again in time for
    /// the frame's end. A line that goes away meanwhile is seen when the
    /// pause ends, at most ListenSchedule::MaxPause later.
    void ListenAfter(const DecoderState& decoder);

    /// True while the line is watched: not closed, not gone, and not in a
    /// pause that ListenAfter() took.
    bool Listening() const;

  signals:
    /// Raised on the event thread: CommEvReceive whenever characters have
    /// arrived (again while they are left unread), CommEvLineDropped once
    /// when the line goes away, CommEvLineBack once when it is back.
    void OnComm(int commEvent);
    /// While waiting: another device is under the port's name now and is
    /// left alone. Raised once for each such device; sentence says so for
    /// the user and names it.
    void OtherDevice(const std::string& sentence);

  private:
    void OpenLine(const std::string& path, const std::string& device, bool readSettings);
    void CloseLine();
    void LineLost(const std::string& why, bool fromRead);
    void Retry();
    void OnReadable();
    void StopWatching();
    void Resume();

    std::string path_;                  ///< as given to Open(); empty while closed
    int fd_ = -1;                       ///< the line, while it is up
    std::string device_;                ///< what path_ led to at the last open
    PortIdentity identity_;             ///< what device_ was at the last open
    std::optional<PortIdentity> other_; ///< the other device last reported while waiting
    std::filesystem::path sysRoot_ = "/sys";
    termios given_{};   ///< the settings to give back at Close()
    int baud_ = 115200; ///< the line's speed, which also paces the pauses inside a frame
    std::optional<LockFile> lock_;
    QSocketNotifier* notifier_ = nullptr; ///< null while not watching
    QTimer retry_;                        ///< runs while the line is gone
    std::vector<std::uint8_t> buffer_;    ///< holds what the last Input() read
    ListenSchedule schedule_;
    QTimer pause_; ///< runs while the line is left unwatched
    std::size_t lastInput_ = 0;
    ListenSchedule::Clock::time_point lastInputAt_{};
};
