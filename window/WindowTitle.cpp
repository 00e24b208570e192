#include "window/WindowTitle.h"

QString LineStateSentence(SerialPort::State portState, LineWatch::State arriving,
                          const QString& port) {
    switch (portState) {
    case SerialPort::State::Closed:
        return "no port: right-click to choose one";
    case SerialPort::State::Away:
        return port + " went away; waiting for it";
    case SerialPort::State::Stranger:
        return port + " now leads to another device; waiting for the camera's";
    case SerialPort::State::Watching:
    case SerialPort::State::Paused:
        break;
    }
    switch (arriving) {
    case LineWatch::State::Pictures:
        return {};
    case LineWatch::State::Silent:
        return "nothing from " + port;
    case LineWatch::State::NoPictures:
        return "no pictures in what " + port + " sends (is the speed right?)";
    }
    return {};
}

QString WindowTitle(const QString& sentence) {
    const QString name = "Form1";
    return sentence.isEmpty() ? name : name + " \u2014 " + sentence;
}
