#pragma once
// The lock files by which programs on this machine tell each other that a
// serial port is taken: /var/lock/LCK..<name>, holding the owner's pid.
// Programs name them differently for the same device, so every name they
// use is looked at, and ours is made under each.

#include <sys/types.h>

#include <string>
#include <vector>

class LockFile {
  public:
    /// A lock file that is still empty is taken as held for this long after
    /// it was made: a program writes its pid only after making the file.
    static constexpr int YoungSeconds = 5;

    /// Takes the lock of the terminal device at devicePath, a path with no
    /// symlink left in it, that the user named portPath. Throws SerialError
    /// naming portPath and the holder when a running program holds a lock
    /// under any name of LockNames(), when one cannot be read (its owner
    /// named), and when one left behind cannot be removed. Else makes
    /// /var/lock/LCK..<name> for each of them, taking over those left by
    /// programs that have ended, each only while it is still the one read.
    /// Where the lock directory cannot be written, holds nothing and says so
    /// on the serial log: the port is then guarded by the locks on its
    /// descriptor alone.
    LockFile(const std::string& devicePath, const std::string& portPath);
    /// Removes the lock files that were made and are still ours.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    /// The lock file under the device's own name, the one most programs
    /// look for; empty when none could be made.
    const std::string& Path() const;
    /// Every name it was made under, the device's own first.
    const std::vector<std::string>& Paths() const { return paths_; }

    /// Makes again under each of its names the lock file that another
    /// program removed (as Debian's minicom removes LCK..pts_N when it ends,
    /// whoever made it), so that other programs still see the port taken.
    /// A name under which another program's lock is now stays theirs.
    /// @return the lock files made again; empty when none was missing
    std::vector<std::string> MakeAgainWhereRemoved();

  private:
    void Release();
    /// Makes a complete lock file of ours under a name of its own in the
    /// lock folder; empty when it cannot be written.
    std::string MakeOwnFile(const std::string& portPath);

    std::vector<std::string> paths_; ///< the lock files made, the device's own first
    // Every name made is a link to one file, which tells ours from a lock
    // another program put in its place.
    dev_t fileDevice_ = 0;
    ino_t fileNode_ = 0;
};

/// The names under which programs lock the device at devicePath that the
/// user named portPath, ours (the device's last part) first: the device's
/// own (its last part for cu, its path below /dev with '/' made '_' for
/// minicom, as LCK..pts_3), then the same two for portPath as typed and as
/// a whole path, for each link from portPath to the device, and for every
/// link in /dev/serial that leads to the device.
std::vector<std::string> LockNames(const std::string& devicePath, const std::string& portPath);
