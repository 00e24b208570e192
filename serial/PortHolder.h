#pragma once
// Which program has a port, named for the user as "minicom (pid 4725)".

#include <sys/types.h>

#include <string>

/// The program with process id pid, as "minicom (pid 4725)"; "another
/// program (pid 4725)" when its name cannot be read.
std::string ProgramWithPid(pid_t pid);

/// A program other than this one that has the terminal device node open,
/// found through /proc/<pid>/fd, named as ProgramWithPid does; empty when
/// none can be seen (the descriptors of another user's programs are not
/// readable without root).
std::string ProgramHolding(dev_t node);
