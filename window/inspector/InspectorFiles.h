#pragma once
// A kept frame as files: its byte values in the order the camera sent
// them (an 8-bit PGM, or CSV text), and the names offered for them.
//
// "As sent": the camera sends 72 lines of 96 bytes; the decoder stores
// them from FrameBuf's (71, 95) down to (0, 0), so line L of the stream
// is FrameBuf row 71 - L and its byte P is column 95 - P. Files and the
// readout count lines and columns in that order, both from 0.

#include "core/frames/FrameHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// The line of the stream a FrameBuf row came in, from 0.
constexpr int SentRow(int row) {
    return FrameHeight - 1 - row;
}
/// The place in its line a FrameBuf column's byte came at, from 0.
constexpr int SentColumn(int col) {
    return FrameWidth - 1 - col;
}

/// The frame's bytes in the order they were sent.
FramePicture SentOrder(const FramePicture& pixels);

/// A binary PGM, 96 x 72, maximum 255, its raster the bytes as sent.
QByteArray PgmOf(const FramePicture& pixels);
/// 72 lines of 96 comma-separated values as sent, each line ended by a newline.
QByteArray CsvOf(const FramePicture& pixels);

/// The name offered for a frame's file, without its suffix, after the
/// local time it ended to the millisecond: serialcam-YYYYMMDD-HHMMSS-mmm.
QString FrameFileName(const QDateTime& ended);

/// Writes the bytes to path, replacing a file there only once the new one
/// is whole. Throws PictureError, a sentence naming the file, when it cannot.
void WriteFrameFile(const QByteArray& bytes, const QString& path);
