#include "window/LineWatch.h"

LineWatch::LineWatch(std::chrono::milliseconds quiet, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(quiet);
    connect(&timer_, &QTimer::timeout, this, &LineWatch::Quiet);
}

void LineWatch::Opened() {
    watching_ = true;
    // Said even when the state stays: the line it stands for is another.
    state_ = State::Pictures;
    emit Changed(state_);
    bytesSinceArmed_ = false;
    timer_.start();
}

void LineWatch::Read(std::size_t bytes, bool wholeFrame) {
    if (bytes == 0 || !watching_) return;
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

void LineWatch::Stopped() {
    watching_ = false;
    timer_.stop();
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
