/*
 * Writes a list of kept frames out in one of four formats. ExportFrames picks a writer by format,
 * and each writer hands the frames in order to a sink, calling frameDone after each with the count
 * so far. The sink is told to Finish or Commit only after the last frame, so a false from
 * frameDone returns before that step and the sink is destroyed uncommitted. The three picture
 * formats share a colour table built from the look; the CSV is given no look.
 */
#include "window/export/FrameExport.h"

#include "core/export/ExportRange.h"
#include "core/export/FiguresCsv.h"
#include "core/export/GifWriter.h"
#include "core/export/StagedFile.h"
#include "core/export/VideoWriter.h"
#include "core/frames/FrameTimeText.h"
#include "core/text/PrintableText.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cstring>

namespace {

// The writers take std::string paths, so the name is converted to the encoding Qt uses for local
// file names.
std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool WriteGif(const std::vector<KeptFrame>& frames, const ExportLook& look, const QString& path,
              const std::function<bool(std::size_t)>& frameDone) {
    GifWriter gif(Native(path), MakeColourTable(look.Palette, look.Range), look.Zoom);
    // Read by the frames' own index below, so it has to hold an entry for each frame.
    const std::vector<double> shown = TimesShown(frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        gif.Add(frames[i].Pixels, shown[i]);
        if (!frameDone(i + 1)) return false;
    }
    gif.Finish();
    return true;
}

bool WriteVideo(const std::vector<KeptFrame>& frames, const ExportLook& look, const QString& path,
                const std::function<bool(std::size_t)>& frameDone) {
    VideoWriter video(Native(path), MakeColourTable(look.Palette, look.Range), look.Zoom);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        video.Add(frames[i].Pixels, frames[i].EndedAt);
        if (!frameDone(i + 1)) return false;
    }
    // Add was given only the frames' end times, so how long the last one stays is passed here.
    // back() needs at least one entry.
    video.Finish(TimesShown(frames).back());
    return true;
}

bool WritePngs(const std::vector<KeptFrame>& frames, const ExportLook& look, const QString& path,
               const std::function<bool(std::size_t)>& frameDone) {
    StagedFolder folder(Native(path));
    const ColourTable colours = MakeColourTable(look.Palette, look.Range);
    QString previous;
    int sameName = 1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames that ended within one millisecond (played as fast as it goes) keep
        // apart, and after the first of them in name order too.
        QString name = PngName(frames[i]);
        // Compares names before any suffix goes on, since previous is stored first: three equal
        // names in a row become name.png, name_2.png and name_3.png. Only neighbours are compared,
        // so frames of equal name have to be adjacent.
        sameName = name == previous ? sameName + 1 : 1;
        previous = name;
        if (sameName > 1) name.replace(".png", QString("_%1.png").arg(sameName));
        // Made in memory, so that a write that fails is told as any other export's.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(ExportedPicture(frames[i].Pixels, colours, look.Zoom)))
            throw ExportError("cannot export to " + PrintableText(Native(path)) + ": " +
                              writer.errorString().toStdString());
        folder.Add(Native(name), png.constData(), static_cast<std::size_t>(png.size()));
        if (!frameDone(i + 1)) return false;
    }
    folder.Commit();
    return true;
}

bool WriteCsv(const std::vector<KeptFrame>& frames, const QString& path,
              const std::function<bool(std::size_t)>& frameDone) {
    FiguresCsv csv(Native(path));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        csv.Add(frames[i]);
        if (!frameDone(i + 1)) return false;
    }
    csv.Finish();
    return true;
}

} // namespace

QImage ExportedPicture(const FramePicture& pixels, const ColourTable& colours, int zoom) {
    QImage picture(FrameWidth * zoom, FrameHeight * zoom, QImage::Format_Indexed8);
    QList<QRgb> table(256);
    for (int v = 0; v < 256; ++v)
        table[v] = colours[v];
    picture.setColorTable(table);
    for (int row = 0; row < FrameHeight; ++row) {
        const std::uint8_t* from = pixels.data() + row * FrameWidth;
        uchar* first = picture.scanLine(row * zoom);
        for (int col = 0; col < FrameWidth; ++col)
            std::memset(first + col * zoom, from[col], static_cast<std::size_t>(zoom));
        for (int copy = 1; copy < zoom; ++copy)
            std::memcpy(picture.scanLine(row * zoom + copy), first,
                        static_cast<std::size_t>(FrameWidth * zoom));
    }
    return picture;
}

QString PngName(const KeptFrame& frame) {
    return QString::fromStdString(FrameFileStem(frame.WallMs)) + ".png";
}

bool ExportFrames(const std::vector<KeptFrame>& frames, ExportFormat format, const ExportLook& look,
                  const QString& path, const std::function<bool(std::size_t)>& frameDone) {
    switch (format) {
    case ExportFormat::Gif:
        return WriteGif(frames, look, path, frameDone);
    case ExportFormat::PngFolder:
        return WritePngs(frames, look, path, frameDone);
    case ExportFormat::Csv:
        return WriteCsv(frames, path, frameDone);
    case ExportFormat::Video:
        return WriteVideo(frames, look, path, frameDone);
    }
    // Reached only by a value outside the enum, as each case returns. Without a default, a
    // compiler can warn about a format that has no case.
    return false;
}
