#pragma once
// Whether a file went from the lock folder: some programs (Debian's minicom
// on a pseudo-terminal) remove a port's lock when they end, whoever made
// it, and the next program then takes the port we hold.

#include <QObject>

#include <string>

class QSocketNotifier;

/// Watched through inotify, so nothing runs until a file is removed from the
/// folder or moved out of it.
class LockWatch : public QObject {
    Q_OBJECT
  public:
    /// Watches folder; one that cannot be watched raises nothing, ever.
    explicit LockWatch(const std::string& folder, QObject* parent = nullptr);
    ~LockWatch() override;
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

  signals:
    /// Files went from the folder (several at once raise it once).
    void FilesGone();

  private:
    void OnReadable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
