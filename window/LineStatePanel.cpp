/*
 * Builds and fills a note-coloured panel that says in words what the line does while no pictures
 * come. Say sets all its words at once and shows it, or hides it when there is no headline;
 * PictureShown only notes the time, which the next Say turns into text. Offer shows or hides the
 * two buttons apart from the words.
 */
#include "window/LineStatePanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

LineStatePanel::LineStatePanel(QWidget* parent)
    : QFrame(parent), headline_(new QLabel(this)), port_(new QLabel(this)),
      detail_(new QLabel(this)), lastPicture_(new QLabel(this)) {
    FindSpeed = new QPushButton("&Find Speed", this);
    ShowBytes = new QPushButton("&Bytes", this);
    setFrameShape(QFrame::Box);
    // A note's colours, which stand out from the gray pictures in any theme.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 236, 153));
    colours.setColor(QPalette::WindowText, QColor(60, 40, 0));
    setPalette(colours);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    headline_->setFont(bold);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 4, 6, 4);
    lines->setSpacing(2);
    for (QLabel* label : {headline_, port_, detail_, lastPicture_}) {
        label->setTextFormat(Qt::PlainText);
        // The port alone stays on one line, as Say cuts it to the panel's width; the others wrap.
        label->setWordWrap(label != port_);
        lines->addWidget(label);
    }
    lines->addStretch();
    auto* offers = new QHBoxLayout;
    offers->setSpacing(4);
    for (QPushButton* offer : {FindSpeed, ShowBytes}) {
        offer->setAutoDefault(false);
        offer->hide();
        offers->addWidget(offer);
    }
    FindSpeed->setObjectName("FindSpeed");
    ShowBytes->setObjectName("ShowBytes");
    ShowBytes->setToolTip("The line's last bytes in hex");
    lines->addLayout(offers);
    setAccessibleName("Line state");
    // Hidden explicitly, so that showing the parent does not bring the panel up before Say has
    // words for it.
    hide();
}

void LineStatePanel::Say(const LineStateWords& words, const QString& port) {
    if (words.Headline.isEmpty()) {
        hide();
        return;
    }
    headline_->setText(words.Headline);
    portName_ = port;
    // A long name is cut in the middle, where udev's names repeat themselves.
    const int room = width() - 12;
    port_->setText(port_->fontMetrics().elidedText(port, Qt::ElideMiddle, room));
    port_->setAccessibleName(port);
    port_->setVisible(!port.isEmpty());
    detail_->setText(words.Detail);
    lastPicture_->setVisible(!pictureAt_.isNull());
    if (!pictureAt_.isNull())
        lastPicture_->setText("The picture is from " + pictureAt_.toString("HH:mm:ss"));
    show();
    raise();
}

void LineStatePanel::PictureShown() {
    pictureAt_ = QTime::currentTime();
}

void LineStatePanel::Offer(bool bytesWithoutPictures) {
    FindSpeed->setVisible(bytesWithoutPictures);
    ShowBytes->setVisible(bytesWithoutPictures);
}

// Gives the port's name whole, not as cut for the label. The time line is asked for with
// isVisibleTo, which answers for the label itself even while the panel is hidden.
QString LineStatePanel::Text() const {
    QStringList lines{headline_->text()};
    if (!portName_.isEmpty()) lines << portName_;
    lines << detail_->text();
    if (lastPicture_->isVisibleTo(this)) lines << lastPicture_->text();
    return lines.join('\n');
}
