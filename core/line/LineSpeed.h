#pragma once
// A terminal's speed in baud as a plain number, standard rate or not, and its
// settings in full: Linux takes any rate its driver can make through termios2
// (BOTHER), which glibc's termios neither sets nor gives back.

#include "core/text/Trouble.h"

#include <array>
#include <cstdint>
#include <optional>

/// The slowest speed serialcam takes a line at: the slowest standard rate.
inline constexpr int LowestLineBaud = 50;
/// The fastest: the fastest standard rate, far beyond what the camera sends at.
inline constexpr int HighestLineBaud = 4000000;

/// A terminal's input and output speed, in baud.
struct LineSpeeds {
    int Input = 0;
    int Output = 0;
};

/// Everything a terminal is set to, its speeds of any rate included, as the
/// kernel keeps it: its termios2, held as bytes so that glibc's termios can
/// be used beside it.
struct LineSettings {
    alignas(4) std::array<std::uint8_t, 44> Kernel{};
};

/// Sets the input and the output speed to baud, each explicitly, keeping every
/// other setting, and reads both back; says why not when the driver refused
/// or kept another rate ("the driver keeps 230400 baud").
Trouble SetLineSpeed(int fd, int baud);

/// The speeds the terminal runs at; none when fd is no terminal.
std::optional<LineSpeeds> ReadLineSpeeds(int fd);

/// The terminal's settings now; none when fd is no terminal.
std::optional<LineSettings> ReadLineSettings(int fd);

/// Sets the terminal back to settings as ReadLineSettings() gave them.
Trouble RestoreLineSettings(int fd, const LineSettings& settings);
