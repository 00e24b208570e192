/*
 * Paints the viewer's fixed pictures in memory, the crystal pixel by pixel and both test cards
 * through one text helper; the cards and the icon need Qt's GUI application to exist first, for
 * fonts and QPixmap.
 */
#include "window/WindowPictures.h"

#include <QFont>
#include <QPainter>

QImage CrystalPicture() {
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb yellow = qRgb(255, 255, 0);
    for (int y = 5; y <= 11; ++y) {
        image.setPixel(4, y, black);
        image.setPixel(11, y, black);
        for (int x = 6; x <= 9; ++x) {
            const bool frame = x == 6 || x == 9 || y == 5 || y == 11;
            image.setPixel(x, y, frame ? black : yellow);
        }
    }
    // The leads end beside the bars, at columns 3 and 12; columns 5 and 10 stay white as the
    // symbol's gaps.
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 8, black);
    for (int x = 12; x < 16; ++x)
        image.setPixel(x, 8, black);
    return image;
}

namespace {

/// A white card with the given lines in black, one baseline per line.
QImage TestCard(int width, int height, int pixelSize, const QStringList& lines,
                const QList<int>& baselines) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    // baselines is indexed in step with lines, so it must be at least as long.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Centres the line: an advance of 60 on a card 96 wide starts at x 18.
        const int x = (width - metrics.horizontalAdvance(lines[i])) / 2;
        painter.drawText(x, baselines[i], lines[i]);
    }
    return image;
}

} // namespace

QImage InitialPicture1() {
    return TestCard(96, 72, 20, {"This is", "a Test"}, {30, 58});
}

QImage InitialPicture2() {
    // The third baseline lies below the bottom edge, so "X 4" shows only its top.
    return TestCard(384, 288, 64, {"This", "is a Test", "X 4"}, {80, 180, 300});
}

QIcon ViewerIcon() {
    return QIcon(QPixmap::fromImage(CrystalPicture()));
}
