#pragma once
// A frame as a picture file of its own: taken from a view's bitmap as 8-bit
// gray, and written so that no file already there is ever overwritten by a
// name of our own choosing. No widget is needed, nor a display.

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
