#pragma once
// A terminal's speed in baud as a plain number, standard rate or not:
// Linux takes any rate its driver can make through termios2 (BOTHER),
// which glibc's termios does not reach.

#include <string>

/// Sets fd's input and output speed to baud, keeping every other setting,
/// and reads it back. Returns "" when the driver took it, else why not, for
/// the user ("the driver keeps 230400 baud", or the system's reason).
std::string SetLineSpeed(int fd, int baud);

/// fd's output speed in baud; -1 when it cannot be read.
int ReadLineSpeed(int fd);
