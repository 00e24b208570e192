#pragma once
// One terminal device held open for the camera: raw 8N1 at the line's speed,
// no flow control, guarded against other programs by a lock on the
// descriptor and, but for a pseudo-terminal, exclusive mode. The lock files
// are LockFile's; telling one device from another is PortIdentity's.

#include "core/line/LineSpeed.h"
#include "line/port/SerialError.h"

#include <sys/types.h>

#include <string>

/// The sentence and kind for an open that failed.
/// @param devicePath the device that was opened, a path with no symlink left in it
/// @param portPath the port as the user named it
/// @param err the errno value of the failure
SerialError OpenError(const std::string& devicePath, const std::string& portPath, int err);

class Terminal {
  public:
    /// Takes the terminal for this process, reads its settings, sets it raw
    /// at the speed and raises DTR with RTS low where the line has them.
    /// @param devicePath the device, a path with no symlink left in it
    /// @param portPath the port as the user named it, for the sentences
    /// @param node the device number the path must still lead to
    /// @param baud the line's speed
    /// @throws SerialError, holding nothing, when any of that fails
    Terminal(const std::string& devicePath, const std::string& portPath, dev_t node, int baud);
    /// Closes the descriptor, giving no settings back unless Close() did.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int Descriptor() const { return fd_; }
    /// What the line was set to before this open.
    const LineSettings& Found() const { return found_; }

    /// The settings the line is given back should the program end through
    /// exit() while it is open (as Qt ends it when the display goes); until
    /// told, the ones it was found with.
    void GiveBackAtExit(const LineSettings& giveBack);

    /// Sets both speeds over the settings made for the camera.
    Trouble SetSpeed(int baud);

    /// Lets the terminal go: clears exclusive mode, gives it settings (which
    /// a line that went away no longer takes; said on the serial log) and
    /// closes it. Never blocks: nothing was written, so nothing is drained.
    /// @param giveBack the settings the line is to keep
    void Close(const LineSettings& giveBack);

  private:
    int fd_ = -1;
    std::string portPath_; ///< as the user named it, for the serial log
    LineSettings found_;
};
