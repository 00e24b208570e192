#pragma once
// The receive handler: what is done with a source's notifications, and
// when the source may rest inside a frame.

#include "core/decode/Decoder.h"
#include "core/line/ListenSchedule.h"
#include "line/LineSource.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

/// Sees each read from the port as it is, before the decoder does.
using ReadObserver = std::function<void(std::span<const std::uint8_t>)>;

/// Feeds the decoder from a source and decides how long the source may rest
/// after each read. The listen schedule is its own, started afresh whenever
/// the source takes a line (a port opened, opened on another port, back after
/// a loss), since another sender may be behind it.
class LineReceiver : public QObject {
    Q_OBJECT
  public:
    /// @param source the source read from; it must outlive the receiver
    /// @param parent the receiver's owner
    explicit LineReceiver(LineSource& source, QObject* parent = nullptr);

    /// For BytesWaiting: reads everything waiting, shows it to the observer,
    /// hands it to the decoder, and then lets the source rest for as long as
    /// the frame allows.
    /// @param state the decoder's state
    /// @param frameBuf where the decoder stores the pixels
    /// @param outputs the decoder's period text, frame-complete action and clock
    /// @param onRead sees each read first; may be empty
    void ReceiveWaiting(DecoderState& state, FrameBufType& frameBuf, const DecoderOutputs& outputs,
                        const ReadObserver& onRead = nullptr);

  private:
    LineSource& source_;
    ListenSchedule schedule_;
};
