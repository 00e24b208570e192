/*
 * Passes each read to the observer, then the decoder, whose resulting state helps set how long the
 * source rests.
 */
#include "line/LineReceiver.h"

LineReceiver::LineReceiver(LineSource& source, QObject* parent) : QObject(parent), source_(source) {
    connect(&source, &LineSource::LineTaken, this, [this] { schedule_.Reset(); });
}

void LineReceiver::ReceiveWaiting(DecoderState& state, FrameBufType& frameBuf,
                                  const DecoderOutputs& outputs, const ReadObserver& onRead) {
    // The bytes last only until the next Input() or the source's close, so neither may happen
    // before decoding ends.
    const LineSource::Read read = source_.Input();
    if (onRead) onRead(read.Bytes);
    ProcessReceived(state, frameBuf, read.Bytes, outputs);
    if (read.ResumedAt) schedule_.Resumed(*read.ResumedAt);
    source_.PauseFor(schedule_.After(state, read.Bytes.size(), read.At, source_.Baud()));
}
