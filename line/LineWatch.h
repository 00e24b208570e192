#pragma once
// Whether an open line brings pictures, from what arrives on it: pictures,
// nothing at all, or bytes that make no picture.

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

/// Tells the states apart by a single-shot timer that a picture re-arms: no
/// wake-up of its own while pictures come, and none while it is stopped.
/// A verdict waits for what the line's speed and the camera's own rate
/// explain, and once said it stands for a second at least before another
/// verdict replaces it; a picture ends any verdict at once.
class LineWatch : public QObject {
    Q_OBJECT
  public:
    enum class State {
        Pictures,   ///< pictures arriving, or a line just taken that may bring them
        Silent,     ///< no byte for the quiet time
        NoPictures, ///< bytes, but no whole frame for as long as the line needs to bring one
    };

    using Clock = std::chrono::steady_clock;

    /// Two seconds: over three frame times at the camera's rate.
    static constexpr std::chrono::milliseconds QuietTime{2000};
    /// The shortest time a verdict is said for, so that it can be read.
    static constexpr std::chrono::milliseconds ShortestVerdict{1000};
    /// How many of the camera's own periods a verdict waits, once it has sent two frames.
    static constexpr int PeriodsWaited = 3;
    /// The longest a verdict waits, however slow the camera seemed.
    static constexpr std::chrono::milliseconds LongestWait{30000};

    /// Times from quiet, the wait before any frame came and the least wait after one.
    explicit LineWatch(std::chrono::milliseconds quiet = QuietTime, QObject* parent = nullptr);

    State Current() const { return state_; }

    /// A line was taken, or came back, at baud: pictures are expected, and
    /// what an earlier line brought counts no more. Always says Changed.
    void Opened(int baud = 115200);
    /// After each read: how many bytes it brought, and whether a whole
    /// frame ended in it.
    void Read(std::size_t bytes, bool wholeFrame);
    /// No line is watched (none open, or it went away): nothing is judged
    /// until the next Opened().
    void Stopped();

    /// How long bytes may come with no whole frame before they are called no pictures.
    Clock::duration PictureWait() const;
    /// How long nothing may come before the line is called silent.
    Clock::duration SilenceWait() const;

  signals:
    void Changed(LineWatch::State state);

  private:
    /// Gives the verdict that is due now, and arms the timer for the next one.
    void Judge();
    void Set(State state, Clock::time_point now);
    /// Keeps the time between two whole frames as the camera's period, when it was one.
    void Learn(Clock::duration period);
    /// The longest of the camera's recent periods; zero before two frames in a row.
    Clock::duration LongestPeriod() const;

    State state_ = State::Pictures;
    bool watching_ = false;
    QTimer timer_;
    Clock::duration quiet_;
    Clock::duration frameTime_{};                ///< one frame's bytes at the line's speed
    Clock::time_point saidAt_{};                 ///< when state_ was said
    Clock::time_point lastByte_{};               ///< the last read that brought bytes, or the open
    std::optional<Clock::time_point> frameAt_;   ///< the last whole frame since the open
    std::optional<Clock::time_point> firstByte_; ///< the first byte since the last frame or verdict
    std::array<Clock::duration, 3> periods_{};   ///< the camera's last periods, newest at next_
    std::size_t next_ = 0;
    Clock::duration longPause_{}; ///< a pause too long to learn, until one as long follows
};
