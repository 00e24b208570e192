/*
 * Turns a frame into PGM or CSV bytes and saves bytes to disk. Both formats go through SentOrder
 * first, so value L * 96 + P of either is place P of line L in the stream. The bytes are made
 * whole in memory, and WriteFrameFile needs to know nothing of their format.
 */
#include "window/inspector/InspectorFiles.h"

#include "window/PictureFile.h"
#include "window/PrintablePath.h"

#include <QSaveFile>

FramePicture SentOrder(const FramePicture& pixels) {
    // FrameBuf (r, c) holds byte (71 - r) * 96 + 95 - c; packed row after
    // row that is the sent order backwards.
    FramePicture sent;
    std::copy(pixels.rbegin(), pixels.rend(), sent.begin());
    return sent;
}

QByteArray PgmOf(const FramePicture& pixels) {
    const FramePicture sent = SentOrder(pixels);
    QByteArray bytes = QByteArray("P5\n") + QByteArray::number(FrameWidth) + ' ' +
                       QByteArray::number(FrameHeight) + "\n255\n";
    bytes.append(reinterpret_cast<const char*>(sent.data()), static_cast<qsizetype>(sent.size()));
    return bytes;
}

QByteArray CsvOf(const FramePicture& pixels) {
    const FramePicture sent = SentOrder(pixels);
    QByteArray text;
    // Room for the longest case, three digits and a comma or newline for each value.
    text.reserve(FramePixels * 4);
    for (int line = 0; line < FrameHeight; ++line) {
        for (int col = 0; col < FrameWidth; ++col) {
            if (col > 0) text.append(',');
            text.append(QByteArray::number(sent[line * FrameWidth + col]));
        }
        text.append('\n');
    }
    return text;
}

QString FrameFileName(const QDateTime& ended) {
    return PictureName(ended);
}

void WriteFrameFile(const QByteArray& bytes, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PictureError("cannot save the frame as " + PrintablePath(path).toStdString() + ": " +
                           file.errorString().toStdString());
    // QSaveFile writes to a temporary file that commit puts in path's place. Throwing before that
    // drops it, so a file already there is kept.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PictureError("cannot save the frame as " + PrintablePath(path).toStdString() + ": " +
                           file.errorString().toStdString());
}
