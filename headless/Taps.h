#pragma once
// What is kept of the frames shown when the user asks, with a window or
// without: every frame shown, saved as a numbered picture (FrameSaver); the
// line's bytes are the session's to record (LineSession::RecordLine). A tap
// that fails stops for good and is told once; the pictures go on.

#include "headless/FrameSaver.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class Taps : public QObject {
    Q_OBJECT
  public:
    explicit Taps(QObject* parent = nullptr);
    ~Taps() override;

    /// Saves every frame shown from now on through saver; none is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

    /// Whether a frame shown now, of frameTime (its start on the decoder's
    /// clock, in seconds), would be kept: with no window, only such a frame
    /// needs drawing.
    bool Wants(double frameTime) const;

    /// A frame was shown; smallBitmap is the small view's bitmap holding it
    /// (as RenderFrame writes Picture1's), and frameTime its start on the
    /// decoder's clock, in seconds.
    void FrameShown(const QImage& smallBitmap, double frameTime);

  signals:
    /// A tap stopped for good, the viewing going on; message says why, for the user.
    void Warned(const QString& message);

  private:
    /// Each tap reports a failure the same way: the sentence it returns,
    /// empty while it goes on.
    template <typename Tap> void Report(std::unique_ptr<Tap>& tap, const std::string& trouble);

    std::unique_ptr<FrameSaver> frameSaver_;
};
