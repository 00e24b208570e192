#pragma once
// The window's title and the line's panel, the one place that words the
// line's state: "Form1" and no panel while pictures come, else what the line
// does.

#include "line/LineWatch.h"
#include "line/port/SerialPort.h"

#include <QString>

#include <string>

/// The window's title: "Form1", followed by sentence when there is one.
QString WindowTitle(const QString& sentence = QString());

/// The name a person knows the port by, short enough for a taskbar: a
/// terminal by its name below /dev as the system shows it (ttyUSB0, pts/3),
/// udev's links under /dev/serial and any other path by their last part.
QString ShortPortName(const std::string& path);

/// The line's state in words; all empty while pictures come.
struct LineStateWords {
    QString Sentence; ///< for the title and the Line window, naming the port
    QString Headline; ///< for the panel: the state at a glance, without the port
    QString Detail;   ///< for the panel: what it means, or what to do
};

/// What the line does: the port's state decides, then what arrives on it.
/// @param port the port's short name, for the sentence
/// @param baud the line's speed, named where a wrong one may be the cause
/// @param otherReader another program seen reading the port beside us, as
///        "minicom (pid 4725)", named as the cause while no pictures or no
///        bytes come; empty when none
LineStateWords DescribeLine(SerialPort::State portState, LineWatch::State arriving,
                            const QString& port, int baud, const QString& otherReader = QString());

/// How a recording plays, for the title.
struct PlaybackPlace {
    QString Name;        ///< the recording's file name, printable
    double Position = 0; ///< seconds into it
    double Duration = 0; ///< seconds it lasts
    bool Paused = false;
    bool Ended = false;
    double Speed = 1;     ///< a factor of the recorded pace; 0 as fast as it goes
    bool Stepped = false; ///< paused on the frame a step showed
    bool Loops = false;   ///< starts again at its end
};

/// The title while a recording plays: "Form1 — playing NAME, 0:42 of 3:10",
/// with "paused at", "at 2×", "looping" or "at its end" where that is so;
/// after a step "stepped to 0:42.3 of 3:10", to the tenth, so each step shows.
QString PlaybackTitle(const PlaybackPlace& place);

/// Seconds as a person reads a place in a recording: 0:42, 1:02:05 for an
/// hour or more (whole seconds, rounded down).
QString PlaybackTime(double seconds, bool withHours);

/// A playing speed as the menu and the title name it: ½×, 1×, 2×, 4×.
QString SpeedName(double factor);
