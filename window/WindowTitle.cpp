/*
 * Puts the state of the port and its line, or the place in a recording, into words for the user.
 * DescribeLine and PlaybackTitle pick the phrases, while PlaybackTime, SpeedName and WindowTitle
 * shape the parts. Each function works from its arguments alone and keeps nothing between calls.
 */
#include "window/WindowTitle.h"

#include <algorithm>

QString WindowTitle(const QString& sentence) {
    const QString name = "Form1";
    return sentence.isEmpty() ? name : name + " \u2014 " + sentence;
}

// /dev/ttyUSB0 gives ttyUSB0 and /dev/pts/3 gives pts/3, but /dev/serial/by-id/usb-A is cut down
// to usb-A.
QString ShortPortName(const std::string& path) {
    const QString whole = QString::fromStdString(path);
    const QString devices = "/dev/";
    if (whole.startsWith(devices) && !whole.startsWith(devices + "serial/"))
        return whole.mid(devices.size());
    // A slash at the very end is passed over, or nothing would be left after it: /tmp/cam/ gives
    // cam/.
    const qsizetype slash = whole.lastIndexOf('/', whole.endsWith('/') ? -2 : -1);
    return slash < 0 ? whole : whole.mid(slash + 1);
}

LineStateWords DescribeLine(SerialPort::State portState, LineWatch::State arriving,
                            const QString& port, int baud, const QString& otherReader) {
    switch (portState) {
    case SerialPort::State::Closed:
        return {"no port: right-click to choose one", "No port", "Right-click to choose one."};
    case SerialPort::State::Away:
        return {port + " went away; waiting for it", "Port went away",
                "Waiting for it to come back."};
    case SerialPort::State::Stranger:
        return {port + " now leads to another device; waiting for the camera's", "Another device",
                "Now under the port's name; left alone, waiting for the camera's."};
    case SerialPort::State::Watching:
    case SerialPort::State::Paused:
        break;
    }
    // Only Watching and Paused get here. A break below leads to the last return, which names
    // otherReader; Pictures returns before that, so a second reader goes unmentioned while
    // pictures come.
    switch (arriving) {
    case LineWatch::State::Pictures:
        return {};
    case LineWatch::State::Silent:
        // A reader beside us may take every byte, or part of each frame.
        if (!otherReader.isEmpty()) break;
        return {"nothing from " + port, "Nothing arrives", "Is the camera on and connected?"};
    case LineWatch::State::NoPictures:
        if (!otherReader.isEmpty()) break;
        return {
            "no pictures in what " + port + " sends (is the speed right?)", "No pictures",
            QString("Bytes arrive, but make no picture at %1 baud: is the speed right?").arg(baud)};
    }
    return {otherReader + " reads " + port + " too", "Another reader",
            otherReader + " has the port open too and takes bytes meant for us: close it."};
}

QString PlaybackTime(double seconds, bool withHours) {
    // A negative time counts as 0. 3725.9 becomes 3725: s is 5, m is 62 % 60 = 2 and h is 1, so
    // 1:02:05.
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    const long long s = whole % 60, m = whole / 60 % 60, h = whole / 3600;
    if (withHours || h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

QString PlaybackTitle(const PlaybackPlace& place) {
    // The duration decides for both times, so that they read alike: 0:00:42 of 1:05:00.
    const bool hours = place.Duration >= 3600;
    const QString where = PlaybackTime(std::min(place.Position, place.Duration), hours) + " of " +
                          PlaybackTime(place.Duration, hours);
    QString sentence = "playing " + place.Name + ", ";
    if (place.Stepped && !place.Ended) {
        // Frames come less than a second apart: a step shows in the tenths.
        const double at = std::min(place.Position, place.Duration);
        // Cut off, not rounded, to agree with the whole seconds before it: 42.37 gives 423, and so
        // the tenth 3.
        const int tenths = static_cast<int>(std::max(0.0, at) * 10) % 10;
        sentence += "stepped to " + PlaybackTime(at, hours) + "." + QString::number(tenths) +
                    " of " + PlaybackTime(place.Duration, hours);
    } else {
        sentence += (place.Paused && !place.Ended ? "paused at " : "") + where;
    }
    if (place.Loops) sentence += ", looping";
    // The end outranks the speed, as it does the pause and the step above; a speed of 1 adds
    // nothing.
    if (place.Ended)
        sentence += ", at its end";
    else if (place.Speed == 0)
        sentence += ", as fast as it goes";
    else if (place.Speed != 1)
        sentence += ", at " + SpeedName(place.Speed);
    return WindowTitle(sentence);
}

QString SpeedName(double factor) {
    if (factor == 0.5) return QString::fromUtf8("\u00bd\u00d7");
    return QString::number(factor) + QString::fromUtf8("\u00d7");
}
