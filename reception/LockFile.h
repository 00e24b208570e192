#pragma once
// The lock file by which programs on this machine tell each other that a
// serial port is taken: /var/lock/LCK..<device name>, holding the owner's pid.

#include <string>

class LockFile {
  public:
    /// Takes the lock of the terminal device at devicePath, a path with no
    /// symlink left in it: the lock is named after its last component, as
    /// other programs name it. A lock left by a program that has ended is
    /// taken over. Throws SerialError naming portPath when a running program
    /// holds the lock. Where the lock directory cannot be written, holds
    /// nothing and says so on the serial log: the port is then guarded by
    /// the locks on its descriptor alone.
    LockFile(const std::string& devicePath, const std::string& portPath);
    /// Removes the lock file, if one was made.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    /// The lock file that was made; empty when none could be.
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
