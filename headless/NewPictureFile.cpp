#include "headless/NewPictureFile.h"

#include "core/text/PrintableText.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace {

PictureError Failure(const QString& path, const QString& why) {
    return PictureError("cannot save the picture as " +
                        PrintableText(QFile::encodeName(path).toStdString()) + ": " +
                        why.toStdString());
}

} // namespace

QImage GrayPicture(const QImage& viewBitmap, int width, int height) {
    // Qt takes a pixel's gray level as a weighted sum of red, green and blue
    // whose weights add up to one, so a gray pixel keeps its level exactly.
    return viewBitmap.copy(0, 0, width, height).convertToFormat(QImage::Format_Grayscale8);
}

bool WriteNewPictureFile(const QImage& picture, const QString& path, const char* format) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QFileInfo there(path);
        if (there.exists() || there.isSymLink()) return false;
        throw Failure(path, file.errorString());
    }
    QImageWriter writer(&file, format);
    const bool written = writer.write(picture) && file.flush();
    const QString why =
        file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        throw Failure(path, why);
    }
    return true;
}
