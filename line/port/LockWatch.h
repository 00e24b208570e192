#pragma once
// Whether a lock file of ours went: some programs (Debian's minicom on a
// pseudo-terminal) remove a port's lock when they end, whoever made it, and
// the next program then takes the port we hold.

#include <QObject>

#include <string>
#include <vector>

class QSocketNotifier;

/// Watched through inotify on the files themselves, not on their folder,
/// where every other program's lock comes and goes: nothing runs until one
/// of them loses a name (removed, or another file renamed over it), is moved
/// away or changes its attributes.
class LockWatch : public QObject {
    Q_OBJECT
  public:
    /// Watches nothing until Watch(); one that cannot watch raises nothing, ever.
    explicit LockWatch(QObject* parent = nullptr);
    ~LockWatch() override;
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    /// Watches the file now under each of paths, ours or one another program
    /// put in a name's place; a name with none is passed over. Called again
    /// whenever a file is made afresh, since a watch goes with its file.
    void Watch(const std::vector<std::string>& paths);

  signals:
    /// A file watched lost a name, was moved or went (several at once raise
    /// it once). Also raised by a link of our own to it, which finds nothing
    /// missing.
    void FilesGone();

  private:
    void OnReadable();

    int fd_ = -1;
    bool failureSaid_ = false;
    QSocketNotifier* notifier_ = nullptr;
};
