#include "window/PictureFile.h"

#include "core/frames/FrameTimeText.h"
#include "core/system/HomeFolder.h"
#include "window/PrintablePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

/// More pictures than this in one millisecond are no user's doing.
constexpr int MaxSameTime = 10000;

PictureError Failure(const QString& message) {
    return PictureError(message.toStdString());
}

QString KnownSuffixes() {
    QStringList suffixes;
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        suffixes << "." + QString::fromLatin1(format);
    return suffixes.join(", ");
}

void MakeFolder(const QString& folder) {
    if (folder.isEmpty())
        throw Failure("cannot save the picture: this system names no Pictures folder "
                      "(is HOME set?); use Save Picture As instead");
    // A home that is not there is a mistake to tell (a HOME of another
    // machine, a typing error), not a tree to build.
    const QString home = QDir::homePath();
    if (folder.startsWith(home + '/') && !QFileInfo(home).isDir())
        throw Failure("cannot save the picture: the home folder " + PrintablePath(home) +
                      " does not exist, and serialcam does not make it; use Save Picture As "
                      "instead");
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw Failure("cannot save the picture: the folder " + PrintablePath(folder) +
                      " cannot be made (" + QString::fromStdString(error.message()) + ")");
}

} // namespace

QString PicturesFolder() {
    // Without a home Qt names one under the root of the file system.
    if (!HasHome()) return {};
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString PictureName(const QDateTime& when) {
    return "serialcam-" + QString::fromStdString(FrameFileStem(when.toMSecsSinceEpoch()));
}

QString SavePictureInFolder(const QImage& picture, const QString& folder, const QDateTime& when) {
    MakeFolder(folder);
    const QString stem = QDir(folder).filePath(PictureName(when));
    for (int n = 1; n <= MaxSameTime; ++n) {
        // After the first of that name in name order, as an export's frames are.
        const QString path = stem + (n == 1 ? QString() : "_" + QString::number(n)) + ".png";
        if (WriteNewPictureFile(picture, path, "png")) return path;
    }
    throw Failure("cannot save the picture: " + PrintablePath(stem + ".png") + " and " +
                  QString::number(MaxSameTime - 1) + " more names after it are taken");
}

void SavePictureAs(const QImage& picture, const QString& path) {
    QString format = QFileInfo(path).suffix().toLower();
    if (format.isEmpty()) format = "png";
    if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
        throw Failure("cannot save the picture as " + PrintablePath(path) +
                      ": pictures cannot be written as ." + PrintablePath(format) +
                      "; end the name in one of " + KnownSuffixes());

    // Written beside the old file and put in its place when complete, so a
    // full disk leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure("cannot save the picture as " + PrintablePath(path) + ": " +
                      file.errorString());
    QImageWriter writer(&file, format.toLatin1());
    if (!writer.write(picture)) {
        const QString why =
            file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        throw Failure("cannot save the picture as " + PrintablePath(path) + ": " + why);
    }
    if (!file.commit())
        throw Failure("cannot save the picture as " + PrintablePath(path) + ": " +
                      file.errorString());
}
