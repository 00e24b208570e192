#pragma once
// A terminal's speeds as the kernel keeps them (termios2), read and set the
// way a program that uses them does; glibc's termios shows neither the input
// speed bits nor a rate without a code. Built apart, since the kernel's
// header clashes with <termios.h>.

/// A terminal's speed fields.
struct KernelSpeeds {
    unsigned OutputCode = 0; ///< CBAUD: a Bnnn code, or BOTHER
    unsigned InputCode = 0;  ///< CIBAUD shifted down; 0 means "as the output"
    unsigned Output = 0;     ///< c_ospeed, in baud
    unsigned Input = 0;      ///< c_ispeed, in baud
};

/// The speed fields now; all 0 when fd is no terminal.
KernelSpeeds ReadKernelSpeeds(int fd);

/// The code the kernel names a rate by: Bnnn, or BOTHER for one it has no code for.
unsigned SpeedCode(int baud);

/// Sets both speeds, each by its own code (so they may differ), as another program may.
bool SetKernelSpeeds(int fd, int input, int output);
