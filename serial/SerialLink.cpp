/*
 * Feeds what the port has read to the decoder, then pauses the port for as long as the schedule
 * works out.
 */
#include "serial/SerialLink.h"

LineReceiver::LineReceiver(SerialPort& port, QObject* parent) : QObject(parent), port_(port) {
    up_ = port.Current() == SerialPort::State::Watching ||
          port.Current() == SerialPort::State::Paused;
    connect(&port, &SerialPort::StateChanged, this, [this](SerialPort::State state) {
        const bool up = state == SerialPort::State::Watching || state == SerialPort::State::Paused;
        // Paused counts as up, so a pause between reads keeps the schedule; only coming up from
        // another state resets it.
        if (up && !up_) schedule_.Reset();
        up_ = up;
    });
}

void LineReceiver::ReceiveWaiting(DecoderState& state, FrameBufType& frameBuf,
                                  const DecoderOutputs& outputs, const ReadObserver& onRead) {
    const SerialPort::PortRead read = port_.Input();
    if (onRead) onRead(read.Bytes);
    ProcessReceived(state, frameBuf, read.Bytes, outputs);
    // Noted before After is asked, so the new pause takes it into account.
    if (read.ResumedAt) schedule_.Resumed(*read.ResumedAt);
    port_.PauseFor(schedule_.After(state, read.Bytes.size(), read.At, port_.Baud()));
}
