#include "window/Taps.h"

#include "core/decode/FrameBuf.h"
#include "window/PictureFile.h"

#include <utility>

Taps::Taps(QObject* parent) : QObject(parent) {}

Taps::~Taps() {
    // Before the object goes: the writer may still be telling of a stop.
    recorder_.reset();
}

void Taps::RecordLine(std::unique_ptr<LineRecorder> recorder) {
    recorder_ = std::move(recorder);
    if (!recorder_) return;
    // Told on the writer's thread: said, and the recorder let go, on this one.
    recorder_->WhenStopped([this](const std::string& why) {
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                recorder_.reset();
                emit Warned(QString::fromStdString(why));
            },
            Qt::QueuedConnection);
    });
}

void Taps::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    frameSaver_ = std::move(saver);
}

void Taps::LineRead(std::span<const std::uint8_t> bytes) {
    if (recorder_) recorder_->Append(bytes);
}

void Taps::FrameShown(const QImage& smallBitmap, double frameTime) {
    // A frame a timelapse skips costs no copy of the picture.
    if (frameSaver_ && frameSaver_->Wants(frameTime))
        Report(frameSaver_,
               frameSaver_->Save(GrayPicture(smallBitmap, FrameWidth, FrameHeight), frameTime));
}

template <typename Tap> void Taps::Report(std::unique_ptr<Tap>& tap, const std::string& trouble) {
    if (trouble.empty()) return;
    // Stopped for good: nothing is made for it again.
    tap.reset();
    emit Warned(QString::fromStdString(trouble));
}
