#pragma once
// The window's title, the one place that words the line's state: "Form1"
// while pictures come, else what the line does.

#include "serial/SerialPort.h"
#include "window/LineWatch.h"

#include <QString>

/// What the line does, in words naming port (as the user named it); empty
/// while pictures come. The port's state decides, then what arrives on it.
QString LineStateSentence(SerialPort::State portState, LineWatch::State arriving,
                          const QString& port);

/// The window's title: "Form1", followed by sentence when there is one.
QString WindowTitle(const QString& sentence = QString());
