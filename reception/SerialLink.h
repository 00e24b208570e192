#pragma once
// The window's receive handler: what it does with each notification of the
// serial port.

#include "reception/Decoder.h"
#include "reception/SerialPort.h"

/// Hands everything waiting on the port to the decoder when commEvent says
/// characters arrived; any other code (line events, errors, the line going
/// away) returns at once and reads nothing, so waiting bytes come with the
/// next receive notification.
void HandleCommEvent(SerialPort& port, int commEvent, DecoderState& state, FrameBufType& frameBuf,
                     const DecoderOutputs& outputs);
