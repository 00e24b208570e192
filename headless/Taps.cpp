#include "headless/Taps.h"

#include "core/decode/FrameBuf.h"
#include "headless/NewPictureFile.h"

#include <utility>

Taps::Taps(QObject* parent) : QObject(parent) {}

Taps::~Taps() = default;

void Taps::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    frameSaver_ = std::move(saver);
}

bool Taps::Wants(double frameTime) const {
    return frameSaver_ && frameSaver_->Wants(frameTime);
}

void Taps::FrameShown(const QImage& smallBitmap, double frameTime) {
    // A frame a timelapse skips costs no copy of the picture.
    if (Wants(frameTime))
        Report(frameSaver_,
               frameSaver_->Save(GrayPicture(smallBitmap, FrameWidth, FrameHeight), frameTime));
}

template <typename Tap> void Taps::Report(std::unique_ptr<Tap>& tap, const std::string& trouble) {
    if (trouble.empty()) return;
    // Stopped for good: nothing is made for it again.
    tap.reset();
    emit Warned(QString::fromStdString(trouble));
}
