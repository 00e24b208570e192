#include "core/export/GifWriter.h"

#include "core/text/PrintableText.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

/// The most hundredths one frame's delay holds.
constexpr std::int64_t LongestDelay = std::numeric_limits<std::uint16_t>::max();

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

const std::uint8_t* RowOf(const FramePicture& picture, int row) {
    return picture.data() + row * FrameWidth;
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
    const std::int64_t delay = std::clamp<std::int64_t>(due - hundredthsSoFar_, 0, LongestDelay);
    hundredthsSoFar_ += delay;
    // Beyond one delay's reach the rest of a pause is dropped, not owed to later frames.
    if (hundredthsSoFar_ < due) secondsSoFar_ = static_cast<double>(hundredthsSoFar_) / 100;
    delays_.push_back(static_cast<std::uint16_t>(delay));

    if (!holding_) {
        // The first frame is the whole picture: there is nothing under it.
        shown_ = pixels;
        held_ = {0, 0, FrameWidth, FrameHeight};
        heldDelay_ = static_cast<std::uint16_t>(delay);
        holding_ = true;
        return;
    }
    Area changed = ChangedArea(shown_, pixels);
    if (changed.Width == 0) {
        // Summed in whole hundredths, so the file keeps the total time exactly.
        if (heldDelay_ + delay <= LongestDelay) {
            heldDelay_ = static_cast<std::uint16_t>(heldDelay_ + delay);
            return;
        }
        // Longer than one delay holds: one pixel shown again carries the rest.
        changed = {0, 0, 1, 1};
    }
    WriteHeld();
    shown_ = pixels;
    held_ = changed;
    heldDelay_ = static_cast<std::uint16_t>(delay);
}

GifWriter::Area GifWriter::ChangedArea(const FramePicture& before, const FramePicture& after) {
    int top = 0;
    while (top < FrameHeight && std::memcmp(RowOf(before, top), RowOf(after, top), FrameWidth) == 0)
        ++top;
    if (top == FrameHeight) return {};
    int bottom = FrameHeight - 1;
    while (std::memcmp(RowOf(before, bottom), RowOf(after, bottom), FrameWidth) == 0)
        --bottom;
    int left = FrameWidth;
    int right = -1;
    for (int row = top; row <= bottom; ++row) {
        const std::uint8_t* was = RowOf(before, row);
        const std::uint8_t* is = RowOf(after, row);
        for (int col = 0; col < left; ++col)
            if (was[col] != is[col]) {
                left = col;
                break;
            }
        for (int col = FrameWidth - 1; col > right; --col)
            if (was[col] != is[col]) {
                right = col;
                break;
            }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

void GifWriter::WriteHeld() {
    // Disposal "leave in place", no transparency: the area covers what it changed.
    const GifByteType control[4] = {0x04, static_cast<GifByteType>(heldDelay_ & 0xff),
                                    static_cast<GifByteType>(heldDelay_ >> 8), 0};
    if (EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK)
        Failed(gif_->Error);
    const int width = held_.Width * zoom_;
    if (EGifPutImageDesc(gif_.get(), held_.Left * zoom_, held_.Top * zoom_, width,
                         held_.Height * zoom_, false, nullptr) != GIF_OK)
        Failed(gif_->Error);
    for (int row = held_.Top; row < held_.Top + held_.Height; ++row) {
        const std::uint8_t* from = RowOf(shown_, row) + held_.Left;
        if (zoom_ == 1) {
            std::memcpy(line_.data(), from, static_cast<std::size_t>(held_.Width));
        } else {
            std::uint8_t* to = line_.data();
            for (int col = 0; col < held_.Width; ++col, to += zoom_)
                std::memset(to, from[col], static_cast<std::size_t>(zoom_));
        }
        for (int copy = 0; copy < zoom_; ++copy)
            if (EGifPutLine(gif_.get(), line_.data(), width) != GIF_OK) Failed(gif_->Error);
    }
}

void GifWriter::Finish() {
    if (holding_) {
        WriteHeld();
        holding_ = false;
    }
    int error = 0;
    // Closed whether or not it succeeds: giflib frees it either way.
    if (EGifCloseFile(gif_.release(), &error) != GIF_OK) Failed(error);
    file_.Commit();
}
