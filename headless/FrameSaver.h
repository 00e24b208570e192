#pragma once
// Every frame shown (drawn in the window, or with no window rendered for
// this alone), kept as a numbered picture in a folder the user named:
// frame-000001.png, frame-000002.png, ...

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class FrameSaver {
  public:
    /// Makes folder when missing. Throws std::runtime_error whose what() is
    /// one sentence for the user (without the program's name) when it cannot
    /// be made or written, or already holds frame-000001.png: the numbers
    /// start at 1 each run, and nothing is overwritten.
    /// With a time between frames given, it keeps a timelapse: a frame is
    /// saved only when that many seconds of frame time have passed since the
    /// last one saved, to the millisecond.
    explicit FrameSaver(const QString& folder, std::optional<double> every = {});

    /// Whether a frame of that time (seconds on the decoder's clock) is
    /// saved: always, unless a time between frames was given.
    bool Wants(double frameTime) const;

    /// Writes picture, of the frame time given, as the next numbered PNG when
    /// Wants() it. When that fails (or the name is taken after all) saving
    /// stops for good and the returned sentence says why; otherwise, and on
    /// every call once stopped, it returns an empty string.
    std::string Save(const QImage& picture, double frameTime = 0);

    /// The file that frame number n (from 1) goes to.
    QString PathOf(std::uint64_t n) const;

  private:
    QString folder_;
    std::uint64_t saved_ = 0;
    bool saving_ = true;
    std::optional<double> every_;
    double lastSaved_ = 0; ///< the frame time of the last frame saved
};
