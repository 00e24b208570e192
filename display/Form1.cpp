#include "display/Form1.h"

#include "common/TimeOfDay.h"
#include "display/Module1.h"
#include "display/PaintInPlace.h"
#include "display/PictureFile.h"
#include "display/WindowPictures.h"
#include "reception/SerialLink.h"

#include <QCloseEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>

#include <exception>
#include <iostream>

Form1::Form1(const std::string& portPath, QWidget* parent)
    : QWidget(parent), Picture1(new PictureView(InitialPicture1(), this)),
      Picture2(new PictureView(InitialPicture2(), this)), Label1(new PeriodLabel("Label1", this)),
      Label2(new QLabel("Period between Transmissions", this)), portPath_(portPath),
      windowPicture_(CrystalPicture()) {
    setWindowTitle("Form1");
    setWindowIcon(QIcon(QPixmap::fromImage(windowPicture_)));
    // Laid out in device-independent pixels, so both pictures show whole at
    // every screen resolution.
    resize(559, 319);
    Picture2->setGeometry(160, 10, 391, 301);
    Picture1->setGeometry(30, 180, 101, 81);
    Label2->setGeometry(0, 40, 101, 31);
    Label1->setGeometry(30, 80, 81, 31);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTabOrder(Picture1, Picture2);
    setTabOrder(Picture2, Label1);
    setTabOrder(Label1, Label2);

    // The label cannot repaint before the handler returns, so only the last
    // period of a read is ever seen: set it once, after the read, rather than
    // at every start marker of a stream of short frames.
    Outputs.SetPeriodText = [this](const std::string& text) { periodText_ = text; };
    Outputs.FrameComplete = [this] { RenderFrame(); };
    Outputs.Clock = TimeOfDay;
    Outputs.DecimalPoint = QLocale::system().decimalPoint().toStdString();
    connect(&MSComm1, &SerialPort::OnComm, this, &Form1::MSComm1_OnComm);
    connect(&MSComm1, &SerialPort::OtherDevice, this, [](const std::string& sentence) {
        std::cerr << "serialcam: " << sentence << std::endl;
    });
    Picture1->SetCatchUp([this] { CatchUpBitmaps(); });
    Picture2->SetCatchUp([this] { CatchUpBitmaps(); });

    Actions = new PictureActions(this, [this](bool enlarged) {
        return enlarged ? GrayPicture(Picture2->Bitmap(), FrameWidth * ZoomFactor,
                                      FrameHeight * ZoomFactor)
                        : GrayPicture(Picture1->Bitmap(), FrameWidth, FrameHeight);
    });
    Actions->AddTo(Picture1);
    Actions->AddTo(Picture2);
    connect(Actions, &PictureActions::Failed, this, &Form1::Warn);

    Form_Load(portPath);
}

void Form1::Form_Load(const std::string& portPath) {
    Decoder.PixelCol = 0;
    Decoder.PixelRow = 0;
    Decoder.LastStartTime = 0;
    MSComm1.Open(portPath);
}

void Form1::MSComm1_OnComm(int commEvent) {
    // An exception must not unwind through Qt's event loop: hand it over.
    try {
        // The picture and the period stay while the line is away; these
        // two lines are all that tells of it.
        if (commEvent == SerialPort::CommEvLineDropped)
            std::cerr << "serialcam: " << portPath_ << " went away; waiting for it to come back"
                      << std::endl;
        if (commEvent == SerialPort::CommEvLineBack)
            std::cerr << "serialcam: " << portPath_ << " is back" << std::endl;
        periodText_.clear();
        HandleCommEvent(MSComm1, commEvent, Decoder, FrameBuf, Outputs, recordRead_);
        if (!periodText_.empty()) Label1->setText(QString::fromStdString(periodText_));
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

void Form1::RenderFrame() {
    // What is on screen must stay at hand (to be saved, or painted again
    // when uncovered) while the next frame's bytes go into FrameBuf.
    shownFrame_ = FrameBuf;
    const QString period = QString::fromStdString(periodText_);
    periodText_.clear();
    // The period so far goes up with the pictures rather than after the
    // read, so that the label is painted with them instead of in a cycle of
    // its own; a start later in the same read sets it again when the read is done.
    bitmapsBehind_ = true;
    if (!PaintInPlace(shownFrame_, *Picture1, *Picture2, *Label1, period)) {
        // Drawn now rather than when painted, so that a bitmap too small
        // for the frame fails here, inside the handler.
        CatchUpBitmaps();
        if (!period.isEmpty()) Label1->setText(period);
        // Both pictures in one paint-and-flush of the window rather than one
        // per view: Picture1's is marked, and the repaint of Picture2's paints
        // all that is marked at once, Picture1 (lower in the window) first.
        Picture1->update(Picture1->PictureRect());
        Picture2->RepaintPicture();
    }
    Actions->FrameDrawn();
    if (frameSaver_) {
        const QString trouble =
            frameSaver_->Save(GrayPicture(Picture1->Bitmap(), FrameWidth, FrameHeight));
        if (!trouble.isEmpty()) {
            // Saving has stopped for good: no picture is made for it again.
            frameSaver_.reset();
            Warn(trouble);
        }
    }
}

void Form1::CatchUpBitmaps() {
    if (!bitmapsBehind_) return;
    bitmapsBehind_ = false;
    ::RenderFrame(shownFrame_, Picture1->Describe(), Picture2->Describe());
}

void Form1::RecordLine(std::unique_ptr<LineRecorder> recorder) {
    recorder_ = std::move(recorder);
    recordRead_ = nullptr;
    if (!recorder_) return;
    // Recorded before the decoder sees it, so a read that makes the
    // decoder fail is on file too.
    recordRead_ = [this](std::span<const std::uint8_t> bytes) {
        const std::string trouble = recorder_->Append(bytes);
        if (!trouble.empty()) Warn(QString::fromStdString(trouble));
    };
}

void Form1::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    frameSaver_ = std::move(saver);
}

void Form1::Warn(const QString& message) {
    std::cerr << "serialcam: " << message.toStdString() << std::endl;
    // Opened rather than run: the pictures go on while the box is up.
    auto* box = new QMessageBox(QMessageBox::Warning, "serialcam", message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit Warned(message);
}

void Form1::Form_Unload() {
    MSComm1.Close();
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, windowPicture_);
}

void Form1::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}
