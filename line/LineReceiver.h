#pragma once
// The window's receive handler: what it does with the serial port's
// notifications, and when the port may rest inside a frame.

#include "core/decode/Decoder.h"
#include "core/line/ListenSchedule.h"
#include "line/port/SerialPort.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

/// Sees each read from the port as it is, before the decoder does.
using ReadObserver = std::function<void(std::span<const std::uint8_t>)>;

/// Feeds the decoder from the port and decides how long the port may rest
/// after each read. The listen schedule is its own, started afresh whenever
/// the port takes a line (opened, opened on another port, back after a loss),
/// since another sender may be behind it.
class LineReceiver : public QObject {
    Q_OBJECT
  public:
    /// @param port the port read from; it must outlive the receiver
    /// @param parent the receiver's owner
    explicit LineReceiver(SerialPort& port, QObject* parent = nullptr);

    /// For BytesWaiting: reads everything waiting, shows it to the observer,
    /// hands it to the decoder, and then lets the port rest for as long as
    /// the frame allows.
    /// @param state the decoder's state
    /// @param frameBuf where the decoder stores the pixels
    /// @param outputs the decoder's period text, frame-complete action and clock
    /// @param onRead sees each read first; may be empty
    void ReceiveWaiting(DecoderState& state, FrameBufType& frameBuf, const DecoderOutputs& outputs,
                        const ReadObserver& onRead = nullptr);

  private:
    SerialPort& port_;
    ListenSchedule schedule_;
};
