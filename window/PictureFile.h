#pragma once
// The picture on screen as a file: taken from a view's bitmap as 8-bit gray,
// and written so that no file already there is ever overwritten by a name
// of our own choosing.

#include <QDateTime>
#include <QImage>
#include <QString>

#include <stdexcept>

/// Why a picture could not be written; what() is a sentence for the user
/// that names the file or folder and says what went wrong.
class PictureError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

/// The top-left width x height pixels of a view's bitmap (of any format;
/// its pixels gray, as the renderer writes them) in Format_Grayscale8:
/// every gray level as it is on screen.
QImage GrayPicture(const QImage& viewBitmap, int width, int height);

/// Creates the file at path, failing when anything is there already (the
/// check and the creation are one step), and writes picture into it in
/// format ("png", ...). Returns false, writing nothing, when the name is
/// taken. Throws PictureError when the file cannot be made or written; a
/// file it made and could not fill is removed again.
bool WriteNewPictureFile(const QImage& picture, const QString& path, const char* format);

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
