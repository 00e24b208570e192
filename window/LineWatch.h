#pragma once
// What the line is doing, for the window's title: delivering pictures,
// silent, sending bytes that make no picture, gone, or not there at all.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>

/// Told what the port does, tells the state apart by a single-shot timer
/// that what arrives re-arms: no wake-up of its own while pictures come.
class LineWatch : public QObject {
    Q_OBJECT
  public:
    enum class State {
        Pictures,   ///< pictures arriving, or a line just opened that may bring them
        Silent,     ///< open, but no byte for the quiet time
        NoPictures, ///< bytes, but no whole frame for the quiet time
        Gone,       ///< the line went away and is waited for
        NoPort,     ///< no port open: it failed, or none was chosen
    };

    /// Two seconds: over three frame times at the camera's rate.
    static constexpr std::chrono::milliseconds QuietTime{2000};

    explicit LineWatch(std::chrono::milliseconds quiet = QuietTime, QObject* parent = nullptr);

    State Current() const { return state_; }

    /// A port opened, or came back: pictures are expected.
    void Opened();
    /// After each read: how many bytes it brought, and whether a whole
    /// frame ended in it.
    void Read(std::size_t bytes, bool wholeFrame);
    /// The line went away; the port waits for it.
    void Gone();
    /// No port is open.
    void NoPort();

  signals:
    void Changed(LineWatch::State state);

  private:
    void Quiet();
    void Set(State state);

    State state_ = State::NoPort;
    QTimer timer_;
    bool bytesSinceArmed_ = false;
};

/// The state as words for the title and the line's window, naming port;
/// empty for Pictures, which needs none.
QString LineStateSentence(LineWatch::State state, const QString& port);

/// The window's title: "Form1", and while no pictures come, what the line
/// does, in words such as LineStateSentence gives.
QString LineTitle(const QString& sentence);
