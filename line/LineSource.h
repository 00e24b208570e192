#pragma once
// A source of the line's bytes with their times: the serial port, a
// recording played, and whatever brings the camera's stream next. Whoever
// reads one reads it the same way and is told its states the same way, so
// it need not know which it has.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

/// Runs on the thread that made it, which runs a Qt event loop. It says
/// BytesWaiting when bytes have come; the reader then takes them with
/// Input(), decodes them, and may let the source rest with PauseFor().
class LineSource : public QObject {
    Q_OBJECT
  public:
    enum class State {
        Closed,     ///< nothing taken
        Taken,      ///< taken, and asked for nothing yet (a recording not yet playing)
        Delivering, ///< bytes come as they come
        Paused,     ///< taken and resting: a port left unwatched inside a frame, a recording paused
        Away,       ///< gone, and waited for
        Stranger,   ///< gone, with another under its name, left alone
        Ended,      ///< nothing more comes: a recording played to its end
    };
    Q_ENUM(State)

    using Clock = std::chrono::steady_clock;

    /// One Input(): the bytes and when they were read.
    struct Read {
        /// Valid until the next Input() or the source's close.
        std::span<const std::uint8_t> Bytes;
        Clock::time_point At;
        /// When the pause before this read ended; none when there was no pause since the last read.
        std::optional<Clock::time_point> ResumedAt;
    };

    using QObject::QObject;

    virtual State SourceState() const = 0;
    /// Where the bytes come from, as the user named it; empty while closed.
    virtual const std::string& Path() const = 0;
    /// The line's speed, which paces what it brings.
    virtual int Baud() const = 0;
    /// All bytes that came and were not taken yet; none when there are none.
    virtual Read Input() = 0;
    /// Nothing needs reading for a while, counted from the last Input();
    /// a source that cannot rest does nothing.
    virtual void PauseFor(std::chrono::milliseconds) {}

    /// Whether its bytes come now from a line, to be recorded; a recording played does not.
    virtual bool Live() const { return true; }
    /// Its own clock, when it brings its times with it: seconds of the byte the
    /// decoder stands at. None: the bytes are timed as they arrive.
    virtual std::optional<double> OwnTime() { return std::nullopt; }
    /// The wall-clock time, ms since the Unix epoch, of seconds on its own clock, when it knows it.
    virtual std::optional<std::int64_t> WallMsAt(double) const { return std::nullopt; }
    /// The decoder took a start marker in what it brought.
    virtual void FrameStarted() {}
    /// A frame it brought is on screen.
    virtual void FrameShown() {}

  signals:
    /// Every change of SourceState().
    void Changed(LineSource::State state);
    /// Bytes have come; said again while they are left untaken.
    void BytesWaiting();
    /// A line was taken (opened, or back after a loss): whoever sends on it
    /// may be another sender than before.
    void LineTaken();
    /// The line went away: nothing more comes from it until LineBack.
    void LineDropped();
    /// After LineDropped, the same line is taken again; bytes may follow.
    void LineBack();
    /// What comes next does not go on from what came: a frame open now never ends.
    void Broken();
    /// Something worth knowing that needs no answer, said once.
    void Noted(const QString& sentence);
    /// Something wrong with what it brings, said once; it goes on.
    void Warned(const QString& sentence);
};
