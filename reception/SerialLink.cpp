#include "reception/SerialLink.h"

void HandleCommEvent(SerialPort& port, int commEvent, DecoderState& state, FrameBufType& frameBuf,
                     const DecoderOutputs& outputs) {
    if (commEvent != SerialPort::CommEvReceive) return;
    ProcessReceived(state, frameBuf, port.Input(), outputs);
}
