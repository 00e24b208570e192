#pragma once
// Frames into an animated GIF that loops for ever: each frame's bytes are
// indices into one table of 256 colours, so gray and every palette come out
// exactly, enlarged by a whole factor with sharp pixels. After the first,
// each frame holds only the rectangle around what changed from the frame
// shown before it, left on top of that one: a camera looking at a still
// scene changes little, and the encoder's time and the file's size follow
// the pixels written.

#include "core/export/StagedFile.h"
#include "core/frames/FrameHistory.h"
#include "core/render/Palette.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GifFileType;

/// The largest enlargement a GIF is written at; a frame is 96 x 72 pixels times it.
inline constexpr int MaxGifZoom = 16;

class GifWriter {
  public:
    /// Starts the file at path (under a temporary name until Finish), every
    /// frame enlarged zoom times (1 to MaxGifZoom), in colours. Throws
    /// ExportError when the file cannot be made, std::invalid_argument for a
    /// zoom out of range.
    GifWriter(const std::string& path, const ColourTable& colours, int zoom);
    /// Unfinished, it leaves nothing behind.
    ~GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    /// Appends a frame shown for that many seconds. GIF counts in hundredths
    /// of a second: each delay is rounded so that the delays so far add up to
    /// the seconds so far, rounded, and the error does not grow with the
    /// frames. One delay holds at most 655.35 s; a longer pause is cut to it.
    /// A frame equal to the one before adds its delay to that one's in the
    /// file rather than being written, up to what one delay holds. A frame
    /// is written once the next shows whether it lasts longer. Throws
    /// ExportError when writing fails.
    void Add(const FramePicture& pixels, double seconds);
    /// Writes the last frame, ends the file and puts it under its name.
    /// Throws ExportError.
    void Finish();

    /// Each frame's delay so far, in hundredths of a second, as added (the
    /// file holds one delay for a run of equal frames: their sum).
    const std::vector<std::uint16_t>& Delays() const { return delays_; }

  private:
    /// A part of the frame, in the frame's own pixels.
    struct Area {
        int Left = 0, Top = 0, Width = 0, Height = 0;
    };

    /// The rectangle around the pixels that differ; none (width 0) when they are equal.
    static Area ChangedArea(const FramePicture& before, const FramePicture& after);
    /// Writes the frame held back: the area of shown_ with its delay.
    void WriteHeld();
    /// Throws for giflib's error code, naming the file.
    [[noreturn]] void Failed(int gifError);

    /// Closes an encoder that was not finished.
    struct GifCloser {
        void operator()(GifFileType* gif) const;
    };

    StagedFile file_;
    std::unique_ptr<GifFileType, GifCloser> gif_;
    int zoom_;
    double secondsSoFar_ = 0;
    std::int64_t hundredthsSoFar_ = 0;
    std::vector<std::uint16_t> delays_;
    std::vector<std::uint8_t> line_; ///< one enlarged row of the frame
    FramePicture shown_{};           ///< the picture once every frame added is shown
    bool holding_ = false;           ///< whether a frame waits to be written
    Area held_;                      ///< what the frame waiting changes
    std::uint16_t heldDelay_ = 0;    ///< and how long it is shown
};
