/*
 * Streams frame figures into a staged CSV file. The constructor writes the header, each Add
 * computes one picture's figures and appends their line, and Finish commits the file, so it comes
 * last.
 */
#include "core/export/FiguresCsv.h"

#include "core/frames/FrameTimeText.h"

#include <charconv>

namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A number too long for the 64 bytes, such as 1e70, gives an empty field, not a truncated one.
    return error == std::errc() ? std::string(text, end) : std::string();
}

} // namespace

std::string FiguresCsvHeader() {
    return "frame,time,period,minimum,maximum,mean\n";
}

std::string FiguresCsvLine(const KeptFrame& frame, const PixelStats& figures) {
    // Without a period two commas meet, so later columns keep their places.
    return std::to_string(frame.Number) + "," + FrameTimeText(frame.WallMs) + "," +
           (frame.Period ? Fixed(*frame.Period, 6) : std::string()) + "," +
           std::to_string(figures.Min) + "," + std::to_string(figures.Max) + "," +
           Fixed(figures.Mean, 3) + "\n";
}

FiguresCsv::FiguresCsv(const std::string& path) : file_(path) {
    const std::string header = FiguresCsvHeader();
    file_.Write(header.data(), header.size());
}

void FiguresCsv::Add(const KeptFrame& frame) {
    const std::string line = FiguresCsvLine(frame, StatsOf(frame.Pixels));
    file_.Write(line.data(), line.size());
}

void FiguresCsv::Finish() {
    file_.Commit();
}
