#pragma once
// The serial port the camera talks through: a terminal device opened raw at
// 115200 8N1 and watched on the event thread, reporting arrivals as event
// codes the way a comm control does.

#include <QObject>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class QSocketNotifier;

/// Why a port could not be opened; what() is a sentence for the user that
/// names the port and says what to do.
class SerialError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

/// Receives only: nothing is ever written to the line. All of it runs on the
/// thread that created it, which must run a Qt event loop.
class SerialPort : public QObject {
    Q_OBJECT
  public:
    static constexpr int CommEvReceive = 2; ///< characters are waiting; Input() takes them
    /// The line went away (the other side closed, or the device was
    /// unplugged): nothing more will arrive and the port is no longer
    /// watched. Close() is still needed and returns at once.
    static constexpr int CommEvLineDropped = 5;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// Takes the terminal device at path for this process alone (lock file
    /// /var/lock/LCK..<name> where that directory is writable, and the
    /// terminal's exclusive mode), sets it to raw 115200 baud, 8 data bits,
    /// no parity, 1 stop bit, no flow control, so every byte 0..255 arrives
    /// as it was sent, raises DTR and holds RTS low (lines a pseudo-terminal
    /// lacks, which is no fault), and starts watching it. Throws SerialError
    /// and stays closed when any of that fails. An open port is closed first.
    void Open(const std::string& path);

    bool PortOpen() const { return fd_ >= 0; }

    /// Releases the port and its lock file. Never blocks (nothing is ever
    /// written, so there is nothing to drain); harmless when closed.
    void Close();

    /// All bytes waiting now, read until the system has none left, empty if
    /// there are none or the port is closed. The span stays valid until the
    /// next Input() or Close(). A read that shows the line gone stops the
    /// watching and reports CommEvLineDropped from the event loop later.
    std::span<const std::uint8_t> Input();

  signals:
    /// Raised on the event thread: CommEvReceive whenever characters have
    /// arrived (again while they are left unread), CommEvLineDropped once
    /// when the line goes away.
    void OnComm(int commEvent);

  private:
    void OnReadable();
    void StopWatching();
    void LockOrThrow(const std::string& path);
    void ReleaseLock();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr; ///< null while not watching
    std::string lockPath_;                ///< the lock file we made, or empty
    std::vector<std::uint8_t> buffer_;    ///< holds what the last Input() read
};
