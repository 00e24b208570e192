#pragma once
// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in the starting terminal, a
// logout) delivered as a Qt signal on the event thread, so the program can
// end the way closing its window does instead of dying with the port held.

#include <QObject>

class QSocketNotifier;

/// While one lives, the three signals no longer end the process: each is
/// written as one byte into a socket pair by the handler (write() is
/// async-signal-safe, nothing else there is), and the read end, watched on
/// the event thread, raises Received. A signal that was ignored when the
/// program started (nohup, a background job) stays ignored. The previous
/// handlers come back when it is destroyed. One at a time per process; needs
/// a running Qt event loop to deliver anything.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    /// Throws std::system_error when no socket pair can be had.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  signals:
    /// One of the signals arrived (several that came together raise it once).
    void Received(int signalNumber);

  private:
    void OnReadable();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
