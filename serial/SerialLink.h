#pragma once
// The window's receive handler: what it does with each notification of the
// serial port.

#include "core/Decoder.h"
#include "serial/SerialPort.h"

#include <cstdint>
#include <functional>
#include <span>

/// Sees each read from the port as it is, before the decoder does.
using ReadObserver = std::function<void(std::span<const std::uint8_t>)>;

/// Hands everything waiting on the port to the decoder when commEvent says
/// characters arrived, showing it to onRead first when one is given, and
/// then lets the port rest for as long as the frame allows. Any
/// other code (line events, errors, the line going away or coming back)
/// returns at once and reads nothing, so waiting bytes come with the next
/// receive notification; the line going away also ends the frame being
/// collected, whose rest will never come, and keeps the time of the last
/// start, so the period goes on from it.
void HandleCommEvent(SerialPort& port, int commEvent, DecoderState& state, FrameBufType& frameBuf,
                     const DecoderOutputs& outputs, const ReadObserver& onRead = nullptr);
