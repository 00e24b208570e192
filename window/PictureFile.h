#pragma once
// The picture on screen as a file the user asked for: into the Pictures
// folder under a name of its time, or under a name chosen. (A frame's own
// file, and the gray picture of a view, are headless/NewPictureFile's.)

#include "headless/NewPictureFile.h"

#include <QDateTime>
#include <QImage>
#include <QString>

/// The user's Pictures folder (QStandardPaths::PicturesLocation), whether
/// or not it exists yet; empty when the system knows none.
QString PicturesFolder();

/// A picture's file name without its suffix, after the local time it was
/// taken, to the millisecond, as every file serialcam names after a time:
/// serialcam-2026-12-21T10-50-07.123 (FrameFileStem).
QString PictureName(const QDateTime& when);

/// Writes picture as a PNG into folder (made when missing), named
/// PictureName(when).png, or with _2, _3, ... before the
/// suffix when that name is taken. Returns the path written. Throws
/// PictureError when the folder cannot be made or the file written.
QString SavePictureInFolder(const QImage& picture, const QString& folder, const QDateTime& when);

/// Writes picture to path in the format its suffix names, as far as Qt's
/// image writers know it (PNG when the name has no suffix). A file already
/// there is replaced only once the new one is complete: the user chose the
/// name. Throws PictureError for an unknown suffix or a failed write.
void SavePictureAs(const QImage& picture, const QString& path);
