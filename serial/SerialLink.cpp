#include "serial/SerialLink.h"

void HandleCommEvent(SerialPort& port, int commEvent, DecoderState& state, FrameBufType& frameBuf,
                     const DecoderOutputs& outputs, const ReadObserver& onRead) {
    // A frame open when the line went away never gets the rest of its bytes:
    // the line that comes back is searched for a start marker afresh.
    if (commEvent == SerialPort::CommEvLineDropped) CutFrame(state, outputs);
    if (commEvent != SerialPort::CommEvReceive) return;
    const std::span<const std::uint8_t> bytes = port.Input();
    if (onRead) onRead(bytes);
    ProcessReceived(state, frameBuf, bytes, outputs);
    port.ListenAfter(state);
}
