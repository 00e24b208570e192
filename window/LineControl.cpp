/*
 * Keeps a serial line's state in step for the title, the context menu and the Line window. The
 * window reports opens, reads and losses; the watch judges them, and its Changed signal rewrites
 * the title. Each read must pass through Read, then the decoder, then Decoded. A port picked in
 * the menu goes to Choose, which swaps the line.
 */
#include "window/LineControl.h"

#include "serial/SerialError.h"

LineControl::LineControl(QWidget* window, SerialPort& port, DecoderState& decoder,
                         const DecoderOutputs& outputs, const QList<QAction*>& pictureActions)
    : QObject(window), ContextMenu(new QMenu(window)), Ports(new PortMenu(window)),
      LineAction(new QAction("&Line...", this)), window_(window), serial_(port), decoder_(decoder),
      outputs_(outputs) {
    ContextMenu->addActions(pictureActions);
    ContextMenu->addSeparator();
    ContextMenu->addMenu(Ports);
    ContextMenu->addAction(LineAction);
    Line = new LineWindow(
        [this] {
            return LineFigures{QString::fromStdString(port_), baud_, StateSentence(), stats_};
        },
        window);
    connect(LineAction, &QAction::triggered, this, [this] {
        Line->show();
        Line->raise();
        Line->activateWindow();
    });
    connect(Ports, &PortMenu::PortChosen, this,
            [this](const QString& path) { Choose(path.toStdString(), baud_); });
    connect(Ports, &PortMenu::SpeedChosen, this, [this](int baud) {
        // With no line to set it on (none chosen, or one gone and waited
        // for), the speed is kept for the line to come.
        if (port_.empty() || serial_.Waiting()) {
            baud_ = baud;
            if (serial_.Waiting()) serial_.SetBaud(baud);
            Ports->SetCurrent(port_, baud_);
        } else {
            Choose(port_, baud);
        }
    });
    connect(&watch_, &LineWatch::Changed, this, &LineControl::ShowState);
}

void LineControl::Opened(const std::string& path, int baud) {
    stranger_ = false;
    port_ = path;
    baud_ = baud;
    Ports->SetCurrent(port_, baud_);
    // Last, because Changed is emitted from inside this call and ShowState builds the title from
    // port_ and stranger_.
    watch_.Opened();
}

void LineControl::Read(std::span<const std::uint8_t> bytes) {
    stats_.Received(bytes.size());
    // With 7 whole frames here and 8 in Decoded, the read ended a frame; equal counts mean it did
    // not.
    wholeBeforeRead_ = stats_.Whole;
    readNotDecoded_ = bytes.size();
}

void LineControl::Decoded() {
    if (!readNotDecoded_) return;
    watch_.Read(*readNotDecoded_, stats_.Whole != wholeBeforeRead_);
    // Emptied so that a second Decoded without a new Read reports nothing twice.
    readNotDecoded_.reset();
}

void LineControl::Gone() {
    watch_.Gone();
}

void LineControl::Back() {
    stranger_ = false;
    watch_.Opened();
}

void LineControl::Stranger() {
    stranger_ = true;
    // The watch is left untouched here, so no Changed signal would refresh the title.
    ShowState();
}

void LineControl::Choose(const std::string& path, int baud) {
    stranger_ = false;
    // Whatever was being collected will never get its end from this line.
    CutFrame(decoder_, outputs_);
    serial_.Close();
    // Set before opening, so a failed try still leaves the chosen speed for the next port.
    baud_ = baud;
    try {
        serial_.Open(path, baud);
    } catch (const SerialError& e) {
        // path is port_ itself when only the speed was changed, so port_ must stay whole until
        // Open is done with it.
        port_.clear();
        Ports->SetCurrent(port_, baud_);
        watch_.NoPort();
        emit Failed(QString::fromUtf8(e.what()));
        return;
    }
    Opened(path, baud);
    emit LineOpened(QString::fromStdString(path), baud);
}

void LineControl::ShowMenu(const QPoint& globalPos) {
    ContextMenu->popup(globalPos);
}

QString LineControl::StateSentence() const {
    const QString port = QString::fromStdString(port_);
    if (stranger_ && watch_.Current() == LineWatch::State::Gone)
        return port + " now leads to another device; waiting for the camera's";
    return LineStateSentence(watch_.Current(), port);
}

void LineControl::ShowState() {
    window_->setWindowTitle(LineTitle(StateSentence()));
}
