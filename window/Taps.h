#pragma once
// What the viewer keeps of the line and of the frames when the user asks:
// every byte read, recorded into a file (LineRecorder), and every frame
// shown, saved as a numbered picture (FrameSaver). A tap that fails stops
// for good and is told once; the pictures go on.

#include "line/recording/LineRecorder.h"
#include "window/FrameSaver.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class Taps : public QObject {
    Q_OBJECT
  public:
    explicit Taps(QObject* parent = nullptr);
    ~Taps() override;

    /// Records every read from now on into recorder; none is recorded
    /// without one. A recording that stops is told through Warned.
    void RecordLine(std::unique_ptr<LineRecorder> recorder);
    /// Saves every frame shown from now on through saver; none is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

    /// A read from the port, as it came.
    void LineRead(std::span<const std::uint8_t> bytes);
    /// A frame was shown; smallBitmap is the small view's bitmap holding it,
    /// and frameTime its start on the decoder's clock, in seconds.
    void FrameShown(const QImage& smallBitmap, double frameTime);

  signals:
    /// A tap stopped for good, the viewing going on; message says why, for the user.
    void Warned(const QString& message);

  private:
    /// Each tap reports a failure the same way: the sentence it returns,
    /// empty while it goes on.
    template <typename Tap> void Report(std::unique_ptr<Tap>& tap, const std::string& trouble);

    std::unique_ptr<LineRecorder> recorder_;
    std::unique_ptr<FrameSaver> frameSaver_;
};
