#pragma once
// The window's title and the line's panel, the one place that words the
// line's state: "Form1" and no panel while pictures come, else what the line
// does.

#include "serial/SerialPort.h"
#include "window/LineWatch.h"

#include <QString>

#include <string>

/// What the line does, in words naming port (its short name); empty while
/// pictures come. The port's state decides, then what arrives on it.
QString LineStateSentence(SerialPort::State portState, LineWatch::State arriving,
                          const QString& port);

/// The window's title: "Form1", followed by sentence when there is one.
QString WindowTitle(const QString& sentence = QString());

/// The name a person knows the port by, short enough for a taskbar: a
/// terminal by its name below /dev as the system shows it (ttyUSB0, pts/3),
/// udev's links under /dev/serial and any other path by their last part.
QString ShortPortName(const std::string& path);

/// The panel's words for the line's state; both empty while pictures come.
struct LineStateWords {
    QString Headline; ///< the state at a glance, without the port
    QString Detail;   ///< what it means, or what to do
};

/// The words for the panel, for the states LineStateSentence words; baud is
/// the line's speed, named where a wrong one may be the cause.
LineStateWords PanelWords(SerialPort::State portState, LineWatch::State arriving, int baud);
