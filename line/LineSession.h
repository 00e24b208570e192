#pragma once
// A session's journey, with no window: the bytes of the source in use (the
// serial port, a port served over the network, or a recording played) through the decoder, with the
// decoder's clock, into the line's counters and the history of frames,
// beside the watch of whether pictures come and the recorder.

#include "core/decode/Decoder.h"
#include "core/frames/FrameHistory.h"
#include "core/line/LineStats.h"
#include "core/system/SteadyClock.h"
#include "line/LineReceiver.h"
#include "line/port/SerialPort.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LineRecorder;
class LineSource;
class LineWatch;
class NetworkSource;
class RecordingPlayer;

/// Reads whichever source is in use the same way: the recording while one
/// plays, else the port. The frame to draw is said with FrameComplete inside
/// the read's handling, and whoever draws it does so before it returns.
class LineSession : public QObject {
    Q_OBJECT
  public:
    /// Seconds on the clock the period is measured on.
    using Clock = std::function<double()>;

    /// The port made and closed; the decoder's clock is clock while the line is live.
    explicit LineSession(Clock clock = SteadySeconds, QObject* parent = nullptr);
    ~LineSession() override;

    DecoderState Decoder; ///< the frame stream decoder's state, for the whole run
    LineStats Stats;      ///< what the source in use has delivered since it was taken
    /// Every frame that ended, drawn or not, with its times.
    FrameHistory History;

    /// The serial port; the source in use unless a recording plays or a
    /// port served over the network is in use.
    SerialPort& Port() { return port_; }
    const SerialPort& Port() const { return port_; }
    /// The port served over the network in use; none while the line is a serial port's.
    NetworkSource* Network() const { return network_.get(); }
    /// The line's source, a recording played aside: the network's, else the serial port.
    LineSource& Live() const;
    /// The source read now: the recording that plays, else the line's.
    LineSource& Source() const;
    /// Whether the open line brings pictures.
    const LineWatch& Watch() const { return *watch_; }
    /// The recording that plays; none while live.
    RecordingPlayer* Player() const { return player_.get(); }

    /// Starts the decoder afresh and opens portPath at baud; an empty
    /// portPath opens none, and baud waits for the port chosen. A network
    /// address (rfc2217://, socket://) starts connecting; a first try that
    /// fails is said with Warned, and it is tried again.
    /// @throws SerialError when the port cannot be opened, or the address is none
    void Load(const std::string& portPath, int baud);
    /// The end of the session: the recording stops, a frame open is cut,
    /// the figures are said (ReportStats), and the port is closed.
    void Unload();

    /// The line in use (path at baud) is let go for another: a frame open is
    /// cut, its figures said (ReportStats) and started afresh.
    void LettingGo(const std::string& path, int baud);
    /// The port opened on another line at baud: it takes the line back from a recording.
    void PortOpened(int baud);

    /// Makes source, connected, the line in use: the serial port or the
    /// network's source before it is let go.
    void UseNetwork(std::unique_ptr<NetworkSource> source);
    /// Lets the network's source go, if any (a serial port was taken instead).
    void CloseNetwork();

    /// Plays the recording at path through the decoder, as if its line came
    /// again, with its own times; a port in use is let go (PortOpened takes
    /// the line back). Throws std::runtime_error with a sentence when it
    /// cannot be played; then all stays as it was.
    void PlayRecording(const std::string& path);
    /// Stops the recording that plays, if any.
    void StopPlaying();

    /// Appends every byte read from a live line from now on to recorder,
    /// also after the port was opened afresh. Nothing is recorded without one.
    void RecordLine(std::unique_ptr<LineRecorder> recorder);

    /// Stops the recording, if one is made: what was handed over is written.
    void StopRecording();

    /// The recording being made: its file, the bytes handed to it, and how
    /// long it has gone on.
    struct RecordingFigures {
        std::string Path;
        std::uint64_t Bytes = 0;
        double Seconds = 0;
    };
    /// None while nothing is recorded.
    std::optional<RecordingFigures> Recording() const;

    /// Shows observer each read of the source in use from now on, before
    /// the decoder sees it, until RemoveReadObserver(the number returned).
    /// With none, a read costs nothing more.
    int AddReadObserver(ReadObserver observer);
    void RemoveReadObserver(int id);

    /// When a line is let go for another, and at Unload(), that line's
    /// figures go to standard error (--stats); off unless set.
    bool ReportStats = false;

  signals:
    /// The newest period, in words; it may be put up at the next frame or ReadDone.
    void PeriodText(const std::string& text);
    /// A frame is complete in FrameBuf: draw it now, before this returns.
    void FrameComplete();
    /// A read is handled.
    void ReadDone();
    /// A frame ended and is the newest in History; said before it is drawn.
    void FrameKept();
    /// The source, its state, or the watch's verdict changed.
    void StateChanged();
    /// A recording of the line started or stopped (RecordLine, StopRecording,
    /// or the recorder stopped by itself, said with Warned too).
    void RecordingChanged();
    /// Another recording plays, or none (nullptr); said before the one before goes.
    void PlayerChanged(RecordingPlayer* player);
    /// Something went wrong while the session goes on (the recorder stopped,
    /// a recording's trouble); message says so, for the user.
    void Warned(const QString& message);
    /// An error escaped the handling of a read (say a bitmap too small to
    /// draw into): the program should show it and end.
    void FatalError(const QString& message);

  private:
    /// Reads and handles what the source in use brought, through receiver.
    void Receive(LineReceiver& receiver);
    /// The session's handlers on source's signals.
    void Listen(LineSource& source, LineReceiver& receiver);
    void LineDropped();
    void LineBack();
    /// Keeps the frame FrameBuf holds as it ends, with its times, into History.
    void KeepFrame(std::uint64_t pixels);
    /// What the line path at baud brought, for --stats: each line at the end of its use.
    std::string StatsReport(const std::string& path, int baud) const;

    SerialPort port_;
    LineWatch* watch_;
    LineReceiver* portReceiver_;
    std::unique_ptr<NetworkSource> network_;
    std::unique_ptr<LineReceiver> networkReceiver_;
    std::unique_ptr<RecordingPlayer> player_;
    std::unique_ptr<LineReceiver> playerReceiver_;
    std::unique_ptr<LineRecorder> recorder_;
    int recordings_ = 0; ///< recorders handed over so far, so a stop told late finds its own
    std::uint64_t recordedBytes_ = 0;
    double recordingSince_ = 0; ///< on the steady clock
    std::vector<std::pair<int, ReadObserver>> readObservers_;
    int lastObserver_ = 0;
    DecoderOutputs outputs_; ///< the window, the clock and the counters, as the decoder sees them
    /// The start before the open frame's, on the decoder's clock: its period's other end.
    std::optional<double> previousStart_;
    /// A source's own time of the last frame it brought kept into History.
    std::optional<double> ownUpTo_;
};
