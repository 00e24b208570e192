#pragma once
// Kept frames written out: as an animated GIF, as a folder of PNGs named by
// each frame's time, as a CSV of their figures, or as a video. What is written appears
// whole under its name or not at all.

#include "core/frames/FrameHistory.h"
#include "core/render/Palette.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

enum class ExportFormat {
    Gif,       ///< one animated GIF, each frame shown as long as it was live
    PngFolder, ///< a new folder, a PNG a frame, named by its local time
    Csv,       ///< one line of figures a frame
    Video,     ///< a WebM video (VP9), each frame at its own time
};

/// How the frames look in a GIF, a PNG or a video; the CSV takes the values as sent.
struct ExportLook {
    PaletteKind Palette = PaletteKind::Gray;
    DisplayRange Range;
    int Zoom = 1; ///< whole, 1 to MaxGifZoom
};

/// A frame's picture as exported: 8-bit indexed, its bytes the indices into
/// the colour table, enlarged zoom times, oriented as the enlarged view
/// shows it (FrameBuf's row 0 at the top, column 0 at the left).
QImage ExportedPicture(const FramePicture& pixels, const ColourTable& colours, int zoom);

/// A PNG's name in the folder: its frame's local time, to the millisecond.
QString PngName(const KeptFrame& frame);

/// Writes frames to path in format. After each frame written, frameDone is
/// given how many are; when it returns false the export stops and leaves
/// nothing, and false is returned. Throws ExportError whose what() is one
/// sentence for the user; nothing is left under path then either.
bool ExportFrames(const std::vector<KeptFrame>& frames, ExportFormat format, const ExportLook& look,
                  const QString& path, const std::function<bool(std::size_t done)>& frameDone);
