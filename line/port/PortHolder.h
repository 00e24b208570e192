#pragma once
// Which program has a port, named for the user as "minicom (pid 4725)".

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

/// The program with process id pid, as "minicom (pid 4725)"; "another
/// program (pid 4725)" when its name cannot be read.
std::string ProgramWithPid(pid_t pid);

/// Whether node is a terminal that a serial program could use, as the
/// kernel's /proc/tty/drivers lists them: a serial line, a USB adapter, a
/// pseudo-terminal's slave; not a console, /dev/tty or any other device.
bool IsLineTerminal(dev_t node);

/// A terminal device that a process has open.
struct OpenTerminal {
    dev_t Node = 0;   ///< its device number
    std::string Path; ///< the path it was opened by, as the kernel shows it
};

/// The terminal devices process pid has open, as IsLineTerminal tells them; nullopt when its
/// descriptors cannot be read (another user's, without root).
std::optional<std::vector<OpenTerminal>> TerminalsOpenBy(pid_t pid);

/// The program other than this one that has the terminal device node open,
/// named as ProgramWithPid does: the one holding a lock on it (flock or
/// fcntl, as /proc/locks lists them) first, else any that has it open.
/// The program holding a pseudo-terminal's master is the line's other end,
/// not a user of it, and is never named. Found through /proc/<pid>/fd;
/// empty when none can be seen (the descriptors of another user's programs
/// are not readable without root). A pseudo-terminal's number is one in
/// each devpts instance: given the filesystem its node is on, only nodes
/// there count.
std::string ProgramHolding(dev_t node, dev_t filesystem = 0);

/// The process ProgramHolding names; 0 when none is seen.
pid_t PidHolding(dev_t node, dev_t filesystem = 0);

/// The process holding a lock (flock or fcntl, as /proc/locks lists it) on
/// the file with inode on the filesystem device; 0 when none is seen.
pid_t PidLockingFile(dev_t device, ino_t inode);

/// Whether process pid has the terminal node open and is not its
/// pseudo-terminal's other end: a holder seen before, looked at again
/// without a look through every process.
bool StillHolding(pid_t pid, dev_t node, dev_t filesystem = 0);
