#include "window/Taps.h"

#include "core/FrameBuf.h"
#include "window/PictureFile.h"

#include <utility>

Taps::Taps(QObject* parent) : QObject(parent) {}

void Taps::RecordLine(std::unique_ptr<LineRecorder> recorder) {
    recorder_ = std::move(recorder);
}

void Taps::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    frameSaver_ = std::move(saver);
}

void Taps::LineRead(std::span<const std::uint8_t> bytes) {
    if (recorder_) Report(recorder_, recorder_->Append(bytes).value_or(std::string()));
}

void Taps::FrameShown(const QImage& smallBitmap) {
    if (frameSaver_)
        Report(frameSaver_, frameSaver_->Save(GrayPicture(smallBitmap, FrameWidth, FrameHeight)));
}

template <typename Tap> void Taps::Report(std::unique_ptr<Tap>& tap, const std::string& trouble) {
    if (trouble.empty()) return;
    // Stopped for good: nothing is made for it again.
    tap.reset();
    emit Stopped(QString::fromStdString(trouble));
}
