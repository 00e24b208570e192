#pragma once
// Whether an open line brings pictures, from what arrives on it: pictures,
// nothing at all, or bytes that make no picture.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>

/// Tells the states apart by a single-shot timer that what arrives re-arms:
/// no wake-up of its own while pictures come, and none while it is stopped.
class LineWatch : public QObject {
    Q_OBJECT
  public:
    enum class State {
        Pictures,   ///< pictures arriving, or a line just taken that may bring them
        Silent,     ///< no byte for the quiet time
        NoPictures, ///< bytes, but no whole frame for the quiet time
    };

    /// Two seconds: over three frame times at the camera's rate.
    static constexpr std::chrono::milliseconds QuietTime{2000};

    explicit LineWatch(std::chrono::milliseconds quiet = QuietTime, QObject* parent = nullptr);

    State Current() const { return state_; }

    /// A line was taken, or came back: pictures are expected, and what an
    /// earlier line brought counts no more. Always says Changed.
    void Opened();
    /// After each read: how many bytes it brought, and whether a whole
    /// frame ended in it.
    void Read(std::size_t bytes, bool wholeFrame);
    /// No line is watched (none open, or it went away): nothing is judged
    /// until the next Opened().
    void Stopped();

  signals:
    void Changed(LineWatch::State state);

  private:
    void Quiet();
    void Set(State state);

    State state_ = State::Pictures;
    bool watching_ = false;
    QTimer timer_;
    bool bytesSinceArmed_ = false;
};
