/*
 * On a receive event, reads the port once and passes the same bytes to the optional observer, then
 * the decoder.
 */
#include "reception/SerialLink.h"

void HandleCommEvent(SerialPort& port, int commEvent, DecoderState& state, FrameBufType& frameBuf,
                     const DecoderOutputs& outputs, const ReadObserver& onRead) {
    if (commEvent != SerialPort::CommEvReceive) return;
    const std::span<const std::uint8_t> bytes = port.Input();
    if (onRead) onRead(bytes);
    ProcessReceived(state, frameBuf, bytes, outputs);
}
