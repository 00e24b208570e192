#include "core/export/GifWriter.h"

#include "core/text/PrintableText.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* file = static_cast<StagedFile*>(gif->UserData);
    file->Write(bytes, static_cast<std::size_t>(size));
    // A failed write ends the encoding at once rather than after the last frame.
    return file->Failed() ? 0 : size;
}

/// The colour table in giflib's form; freed by the caller with GifFreeMapObject.
ColorMapObject* ColourMap(const ColourTable& colours) {
    GifColorType entries[256];
    for (int v = 0; v < 256; ++v)
        entries[v] = {static_cast<GifByteType>(colours[v] >> 16 & 0xff),
                      static_cast<GifByteType>(colours[v] >> 8 & 0xff),
                      static_cast<GifByteType>(colours[v] & 0xff)};
    return GifMakeMapObject(256, entries);
}

} // namespace

GifWriter::GifWriter(const std::string& path, const ColourTable& colours, int zoom)
    : file_(path), zoom_(zoom) {
    if (zoom < 1 || zoom > MaxGifZoom)
        throw std::invalid_argument("the zoom of a GIF is a whole number from 1 to " +
                                    std::to_string(MaxGifZoom));
    line_.resize(static_cast<std::size_t>(FrameWidth * zoom));
    int error = 0;
    gif_.reset(EGifOpen(&file_, WriteToFile, &error));
    if (!gif_) Failed(error);
    EGifSetGifVersion(gif_.get(), true);
    ColorMapObject* map = ColourMap(colours);
    const int described =
        EGifPutScreenDesc(gif_.get(), FrameWidth * zoom, FrameHeight * zoom, 8, 0, map);
    GifFreeMapObject(map);
    if (described != GIF_OK) Failed(gif_->Error);
    // The application extension browsers and viewers take for "loop for ever".
    static const GifByteType netscape[] = "NETSCAPE2.0";
    static const GifByteType loopForEver[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_.get(), 11, netscape) != GIF_OK ||
        EGifPutExtensionBlock(gif_.get(), 3, loopForEver) != GIF_OK ||
        EGifPutExtensionTrailer(gif_.get()) != GIF_OK)
        Failed(gif_->Error);
}

void GifWriter::GifCloser::operator()(GifFileType* gif) const {
    EGifCloseFile(gif, nullptr);
}

void GifWriter::Failed(int gifError) {
    if (file_.Failed()) {
        // Commit says what the system said.
        file_.Commit();
    }
    throw ExportError("cannot export to " + PrintableText(file_.FinalPath()) + ": " +
                      (gifError == D_GIF_ERR_NOT_ENOUGH_MEM || gifError == E_GIF_ERR_NOT_ENOUGH_MEM
                           ? std::string("there is not enough memory")
                           : std::string(GifErrorString(gifError))));
}

void GifWriter::Add(const FramePicture& pixels, double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    secondsSoFar_ += seconds;
    const std::int64_t due = std::llround(secondsSoFar_ * 100);
    const std::int64_t delay = std::clamp<std::int64_t>(due - hundredthsSoFar_, 0,
                                                        std::numeric_limits<std::uint16_t>::max());
    hundredthsSoFar_ += delay;
    // Beyond one delay's reach the rest of a pause is dropped, not owed to later frames.
    if (hundredthsSoFar_ < due) secondsSoFar_ = static_cast<double>(hundredthsSoFar_) / 100;
    delays_.push_back(static_cast<std::uint16_t>(delay));

    // Disposal "leave in place", no transparency: every frame covers the whole picture.
    const GifByteType control[4] = {0x04, static_cast<GifByteType>(delay & 0xff),
                                    static_cast<GifByteType>(delay >> 8), 0};
    if (EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK)
        Failed(gif_->Error);
    const int width = FrameWidth * zoom_;
    if (EGifPutImageDesc(gif_.get(), 0, 0, width, FrameHeight * zoom_, false, nullptr) != GIF_OK)
        Failed(gif_->Error);
    for (int row = 0; row < FrameHeight; ++row) {
        const std::uint8_t* from = pixels.data() + row * FrameWidth;
        if (zoom_ == 1) {
            std::memcpy(line_.data(), from, FrameWidth);
        } else {
            std::uint8_t* to = line_.data();
            for (int col = 0; col < FrameWidth; ++col, to += zoom_)
                std::memset(to, from[col], static_cast<std::size_t>(zoom_));
        }
        for (int copy = 0; copy < zoom_; ++copy)
            if (EGifPutLine(gif_.get(), line_.data(), width) != GIF_OK) Failed(gif_->Error);
    }
}

void GifWriter::Finish() {
    int error = 0;
    // Closed whether or not it succeeds: giflib frees it either way.
    if (EGifCloseFile(gif_.release(), &error) != GIF_OK) Failed(error);
    file_.Commit();
}
