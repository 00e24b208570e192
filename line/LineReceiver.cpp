#include "line/LineReceiver.h"

LineReceiver::LineReceiver(SerialPort& port, QObject* parent) : QObject(parent), port_(port) {
    connect(&port, &SerialPort::LineTaken, this, [this] { schedule_.Reset(); });
}

void LineReceiver::ReceiveWaiting(DecoderState& state, FrameBufType& frameBuf,
                                  const DecoderOutputs& outputs, const ReadObserver& onRead) {
    const SerialPort::PortRead read = port_.Input();
    if (onRead) onRead(read.Bytes);
    ProcessReceived(state, frameBuf, read.Bytes, outputs);
    if (read.ResumedAt) schedule_.Resumed(*read.ResumedAt);
    port_.PauseFor(schedule_.After(state, read.Bytes.size(), read.At, port_.Baud()));
}
