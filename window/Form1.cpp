#include "window/Form1.h"

#include "core/TellUser.h"
#include "core/Module1.h"
#include "window/PictureFile.h"
#include "window/WindowPictures.h"
#include "serial/SerialLink.h"

#include <QCloseEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>

#include <exception>

Form1::Form1(const std::string& portPath, Clock clock, int baud, QWidget* parent)
    : QWidget(parent), Picture1(new PictureView(InitialPicture1(), this)),
      Picture2(new PictureView(InitialPicture2(), this)), Label1(new QLabel("Label1", this)),
      Label2(new QLabel("Period between Transmissions", this)), windowPicture_(CrystalPicture()),
      presenter_(new FramePresenter(Picture1, Picture2, Label1, this)), taps_(new Taps(this)) {
    PlaceControls();

    outputs_.SetPeriodText = [this](const std::string& text) { presenter_->SetPeriod(text); };
    outputs_.FrameComplete = [this] { presenter_->ShowFrame(FrameBuf); };
    outputs_.Clock = std::move(clock);
    outputs_.DecimalPoint = QLocale::system().decimalPoint().toStdString();
    connect(&MSComm1, &SerialPort::OnComm, this, &Form1::MSComm1_OnComm);

    Actions = new PictureActions(this, [this](bool enlarged) {
        return enlarged ? GrayPicture(Picture2->Bitmap(), FrameWidth * ZoomFactor,
                                      FrameHeight * ZoomFactor)
                        : GrayPicture(Picture1->Bitmap(), FrameWidth, FrameHeight);
    });
    connect(presenter_, &FramePresenter::FrameShown, Actions, &PictureActions::FrameDrawn);
    connect(presenter_, &FramePresenter::FrameShown, taps_,
            [this] { taps_->FrameShown(Picture1->Bitmap()); });
    connect(presenter_, &FramePresenter::FrameShown, this, &Form1::FrameShown);
    connect(Actions, &PictureActions::Failed, this, &Form1::Warn);
    connect(taps_, &Taps::Stopped, this, &Form1::Warn);

    // The context menu opens anywhere in the window, and from the keyboard.
    Line = new LineControl(this, MSComm1, Decoder, {Actions->Save, Actions->SaveAs, Actions->Copy});
    connect(Line, &LineControl::Failed, this, &Form1::Warn);
    connect(&MSComm1, &SerialPort::OtherDevice, this, [this](const std::string& sentence) {
        TellUser(sentence);
        Line->Stranger();
    });
    MenuKey = new QAction("Context Menu", this);
    MenuKey->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    connect(MenuKey, &QAction::triggered, this,
            [this] { Line->ShowMenu(mapToGlobal(QPoint(width() / 2, height() / 2))); });
    addAction(MenuKey);

    Form_Load(portPath, baud);
}

void Form1::PlaceControls() {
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
    for (QLabel* label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
    }
    setTabOrder(Picture1, Picture2);
    setTabOrder(Picture2, Label1);
    setTabOrder(Label1, Label2);
    // What a screen reader says of the controls; the period label says its text.
    Picture1->setAccessibleName("Picture as sent, 96 x 72");
    Picture2->setAccessibleName("Picture enlarged four times, mirrored");
    Label1->setAccessibleDescription("Period between Transmissions, in seconds");
}

void Form1::Form_Load(const std::string& portPath, int baud) {
    Decoder.PixelCol = 0;
    Decoder.PixelRow = 0;
    Decoder.LastStartTime = 0;
    Decoder.StartSeen = false;
    MSComm1.Open(portPath, baud);
    Line->Opened(portPath, baud);
}

void Form1::MSComm1_OnComm(int commEvent) {
    // An exception must not unwind through Qt's event loop: hand it over.
    try {
        // The picture and the period stay while the line is away; these
        // two lines are all that tells of it.
        if (commEvent == SerialPort::CommEvLineDropped) {
            TellUser(Line->Port() + " went away; waiting for it to come back");
            Line->Gone();
        }
        if (commEvent == SerialPort::CommEvLineBack) {
            TellUser(Line->Port() + " is back");
            Line->Back();
        }
        // Counted and recorded before the decoder sees it, so a read that
        // makes the decoder fail is on file too.
        HandleCommEvent(MSComm1, commEvent, Decoder, FrameBuf, outputs_,
                        [this](std::span<const std::uint8_t> bytes) {
                            Line->Read(bytes);
                            taps_->LineRead(bytes);
                        });
        presenter_->ReadDone();
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

void Form1::RecordLine(std::unique_ptr<LineRecorder> recorder) {
    taps_->RecordLine(std::move(recorder));
}

void Form1::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    taps_->SaveFrames(std::move(saver));
}

void Form1::Warn(const QString& message) {
    TellUser(message.toStdString());
    // Opened rather than run: the pictures go on while the box is up.
    auto* box = new QMessageBox(QMessageBox::Warning, "serialcam", message, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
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

void Form1::contextMenuEvent(QContextMenuEvent* event) {
    Line->ShowMenu(event->globalPos());
}

void Form1::closeEvent(QCloseEvent* event) {
    Line->Line->close();
    Form_Unload();
    event->accept();
}
