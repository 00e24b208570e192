#include "window/LineWatch.h"

LineWatch::LineWatch(std::chrono::milliseconds quiet, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(quiet);
    connect(&timer_, &QTimer::timeout, this, &LineWatch::Quiet);
}

void LineWatch::Opened() {
    Set(State::Pictures);
    bytesSinceArmed_ = false;
    timer_.start();
}

void LineWatch::Read(std::size_t bytes, bool wholeFrame) {
    if (bytes == 0 || state_ == State::Gone || state_ == State::NoPort) return;
    if (wholeFrame) {
        Set(State::Pictures);
        bytesSinceArmed_ = false;
        timer_.start();
        return;
    }
    bytesSinceArmed_ = true;
    // Bytes after a silence may be the start of a picture: given the quiet
    // time to make one before they are called no pictures.
    if (state_ == State::Silent) {
        Set(State::Pictures);
        timer_.start();
    }
}

void LineWatch::Gone() {
    timer_.stop();
    Set(State::Gone);
}

void LineWatch::NoPort() {
    timer_.stop();
    Set(State::NoPort);
}

void LineWatch::Quiet() {
    if (!bytesSinceArmed_) {
        Set(State::Silent); // waits for the next byte, with no timer
        return;
    }
    Set(State::NoPictures);
    bytesSinceArmed_ = false;
    timer_.start();
}

void LineWatch::Set(State state) {
    if (state == state_) return;
    state_ = state;
    emit Changed(state);
}

QString LineStateSentence(LineWatch::State state, const QString& port) {
    switch (state) {
    case LineWatch::State::Pictures:
        return {};
    case LineWatch::State::Silent:
        return "nothing from " + port;
    case LineWatch::State::NoPictures:
        return "no pictures in what " + port + " sends (is the speed right?)";
    case LineWatch::State::Gone:
        return port + " went away; waiting for it";
    case LineWatch::State::NoPort:
        return "no port: right-click to choose one";
    }
    return {};
}

QString LineTitle(const QString& sentence) {
    return sentence.isEmpty() ? QString("Form1") : QString("Form1 \u2014 ") + sentence;
}
