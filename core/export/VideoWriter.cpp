#include "core/export/VideoWriter.h"

#include "core/text/PrintableText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace {

/// Milliseconds: the WebM container's own tick.
constexpr AVRational Millisecond{1, 1000};

} // namespace

VideoWriter::VideoWriter(const std::string& path, const ColourTable& colours, int zoom)
    : file_(path), colours_(colours), zoom_(zoom) {
    if (zoom < 1 || zoom > MaxVideoZoom)
        throw std::invalid_argument("the zoom of a video is a whole number from 1 to " +
                                    std::to_string(MaxVideoZoom));
    // The encoder's greeting and notes are no news for the user; errors are told.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!vp9)
        throw ExportError("cannot export to " + PrintableText(path) +
                          ": this system's FFmpeg has no VP9 encoder (libvpx); install one, or "
                          "export a GIF");
    int error = avformat_alloc_output_context2(&format_, nullptr, "webm", nullptr);
    if (error < 0) Failed(error);
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(vp9);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    held_ = av_packet_alloc();
    if (!stream_ || !codec_ || !frame_ || !packet_ || !held_) Failed(AVERROR(ENOMEM));
    codec_->width = FrameWidth * zoom;
    codec_->height = FrameHeight * zoom;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = Millisecond;
    // Keyframes often enough to seek in a long export.
    codec_->gop_size = 120;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Constant quality, high: small gray pictures with sharp pixel edges.
    av_opt_set(codec_->priv_data, "crf", "12", 0);
    av_opt_set(codec_->priv_data, "b", "0", 0);
    av_opt_set(codec_->priv_data, "deadline", "good", 0);
    av_opt_set(codec_->priv_data, "cpu-used", "5", 0);
    av_opt_set(codec_->priv_data, "row-mt", "1", 0);
    if ((error = avcodec_open2(codec_, vp9, nullptr)) < 0) Failed(error);
    if ((error = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0) Failed(error);
    stream_->time_base = Millisecond;
    // Written by FFmpeg under the temporary name, which Finish puts in place.
    if ((error = avio_open(&format_->pb, file_.TemporaryPath().c_str(), AVIO_FLAG_WRITE)) < 0)
        Failed(error);
    if ((error = avformat_write_header(format_, nullptr)) < 0) Failed(error);

    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if ((error = av_frame_get_buffer(frame_, 0)) < 0) Failed(error);
    rgb_.resize(static_cast<std::size_t>(codec_->width) * codec_->height);
}

VideoWriter::~VideoWriter() {
    if (format_ && format_->pb) avio_closep(&format_->pb);
    av_packet_free(&held_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_free_context(format_);
}

void VideoWriter::Failed(int avError) {
    std::string why;
    if (avError == AVERROR(ENOMEM)) {
        why = "there is not enough memory";
    } else if (avError < 0 && avError > -4096) {
        // An errno of the system's: the disk full, the folder gone.
        why = WriteFailure(AVUNERROR(avError));
    } else {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(avError, text, sizeof text);
        why = text;
    }
    throw ExportError("cannot export to " + PrintableText(file_.FinalPath()) + ": " + why);
}

void VideoWriter::Add(const FramePicture& pixels, double endedAt) {
    if (times_.empty()) firstAt_ = endedAt;
    double seconds = endedAt - firstAt_;
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    std::int64_t at = std::llround(seconds * 1000);
    // Each frame its own time: the container keeps one frame per tick.
    if (!times_.empty() && at <= times_.back()) at = times_.back() + 1;
    times_.push_back(at);

    const int width = codec_->width;
    for (int row = 0; row < FrameHeight; ++row) {
        std::uint32_t* first = rgb_.data() + static_cast<std::size_t>(row) * zoom_ * width;
        for (int col = 0; col < FrameWidth; ++col) {
            const std::uint32_t colour = colours_[pixels[row * FrameWidth + col]] | 0xff000000u;
            for (int copy = 0; copy < zoom_; ++copy)
                first[col * zoom_ + copy] = colour;
        }
        for (int copy = 1; copy < zoom_; ++copy)
            std::copy(first, first + width, first + copy * width);
    }
    int error = av_frame_make_writable(frame_);
    if (error < 0) Failed(error);
    // 0xffRRGGBB in the machine's order is BGRA in memory on little-endian
    // machines and ARGB on others: FFmpeg names that order RGB32.
    SwsContext* scale =
        sws_getContext(width, codec_->height, AV_PIX_FMT_RGB32, width, codec_->height,
                       codec_->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scale) Failed(AVERROR(ENOMEM));
    const std::uint8_t* from[1] = {reinterpret_cast<const std::uint8_t*>(rgb_.data())};
    const int stride[1] = {width * 4};
    sws_scale(scale, from, stride, 0, codec_->height, frame_->data, frame_->linesize);
    sws_freeContext(scale);
    frame_->pts = at;
    Encode(frame_);
}

void VideoWriter::Encode(const AVFrame* frame) {
    int error = avcodec_send_frame(codec_, frame);
    if (error < 0) Failed(error);
    while ((error = avcodec_receive_packet(codec_, packet_)) >= 0) {
        packet_->stream_index = stream_->index;
        // A frame lasts until the next one: its packet waits for the next's time.
        if (held_->data) WriteHeld(packet_->pts - held_->pts);
        av_packet_move_ref(held_, packet_);
    }
    if (error != AVERROR(EAGAIN) && error != AVERROR_EOF) Failed(error);
    // A write the system refused is told by the file's context, not by the muxer.
    if (format_->pb->error < 0) Failed(format_->pb->error);
}

void VideoWriter::WriteHeld(std::int64_t duration) {
    held_->duration = std::max<std::int64_t>(duration, 1);
    av_packet_rescale_ts(held_, codec_->time_base, stream_->time_base);
    const int error = av_write_frame(format_, held_);
    av_packet_unref(held_);
    if (error < 0) Failed(error);
}

void VideoWriter::Finish(double lastShown) {
    Encode(nullptr);
    // The last frame as long as it stood.
    if (held_->data)
        WriteHeld(std::isfinite(lastShown) && lastShown > 0 ? std::llround(lastShown * 1000) : 1);
    int error = av_write_trailer(format_);
    if (error < 0) Failed(error);
    // The last writes are told by the file's context alone: the close does not.
    avio_flush(format_->pb);
    if (format_->pb->error < 0) Failed(format_->pb->error);
    if ((error = avio_closep(&format_->pb)) < 0) Failed(error);
    file_.Commit();
}
