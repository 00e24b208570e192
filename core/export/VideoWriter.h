#pragma once
// Frames into a WebM video, VP9 through FFmpeg's libraries: each frame
// presented at its own time (a variable frame rate, as the camera sends),
// in the palette and range chosen, enlarged by a whole factor with sharp
// pixels. Lossy: the pixels come back close, not exact, and the GIF stays
// the exact animation.

#include "core/export/StagedFile.h"
#include "core/frames/FrameHistory.h"
#include "core/render/Palette.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

/// The largest enlargement a video is written at, as a GIF's.
inline constexpr int MaxVideoZoom = 16;

class VideoWriter {
  public:
    /// Starts the file at path (under a temporary name until Finish), every
    /// frame enlarged zoom times (1 to MaxVideoZoom), in colours. Throws
    /// ExportError when the file cannot be made or the encoder is missing,
    /// std::invalid_argument for a zoom out of range.
    VideoWriter(const std::string& path, const ColourTable& colours, int zoom);
    /// Unfinished, it leaves nothing behind.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    /// Appends a frame that ended at that time, in seconds on any clock the
    /// frames share; it is presented at its time from the first frame's, to
    /// the millisecond (one that came within the same millisecond as the
    /// one before is presented a millisecond after it). Throws ExportError.
    void Add(const FramePicture& pixels, double endedAt);
    /// Ends the file, the last frame shown for lastShown seconds, and puts it
    /// under its name. Throws ExportError.
    void Finish(double lastShown);

    /// Each frame's presentation time so far, in milliseconds from the first.
    const std::vector<std::int64_t>& Times() const { return times_; }

  private:
    /// Hands the frame given (none: the end) to the encoder and writes
    /// what it gives back.
    void Encode(const AVFrame* frame);
    /// Writes the packet held, lasting duration milliseconds.
    void WriteHeld(std::int64_t duration);
    /// Throws for an FFmpeg error code, naming the file.
    [[noreturn]] void Failed(int avError);

    StagedFile file_;
    ColourTable colours_;
    int zoom_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* held_ = nullptr; ///< the newest frame's packet, until the next one's time is known
    double firstAt_ = 0;
    std::vector<std::int64_t> times_;
    std::vector<std::uint32_t> rgb_; ///< one enlarged frame, 0xffRRGGBB
};
