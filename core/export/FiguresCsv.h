#pragma once
// The figures of each frame as CSV, one line a frame, for a spreadsheet or
// a script: its number, local time, period, minimum, maximum and mean.

#include "core/export/StagedFile.h"
#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"

#include <string>

/// The first line: the columns' names.
std::string FiguresCsvHeader();

/// One frame's line, ending in a newline: the time as FrameTimeText, the
/// period in seconds to the microsecond (empty when none came before), the
/// mean to three decimals; a point for the decimals whatever the locale, as
/// CSV readers expect.
std::string FiguresCsvLine(const KeptFrame& frame, const PixelStats& figures);

class FiguresCsv {
  public:
    /// Starts the file at path (under a temporary name until Finish) with
    /// its header. Throws ExportError when it cannot be made.
    explicit FiguresCsv(const std::string& path);
    /// Appends the frame's line with the figures of its whole picture.
    void Add(const KeptFrame& frame);
    /// Puts the file under its name. Throws ExportError when writing failed.
    void Finish();

  private:
    StagedFile file_;
};
