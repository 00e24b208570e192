#include "window/Form1.h"

#include "core/Module1.h"
#include "core/PrintableText.h"
#include "core/TellUser.h"
#include "core/TimeOfDay.h"
#include "serial/LineRecorder.h"
#include "serial/RememberedLine.h"
#include "serial/SerialLink.h"
#include "window/AccessibleRoles.h"
#include "window/FramePresenter.h"
#include "window/FrameSaver.h"
#include "window/InspectorWindow.h"
#include "window/LineStatePanel.h"
#include "window/LineWatch.h"
#include "window/LineWindow.h"
#include "window/PictureActions.h"
#include "window/PictureFile.h"
#include "window/PictureView.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/Taps.h"
#include "window/WindowPictures.h"
#include "window/WindowTitle.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <exception>

Form1::Form1(const std::string& portPath, Clock clock, int baud, QWidget* parent)
    : QWidget(parent), Picture1(new PictureView(InitialPicture1(), this)),
      Picture2(new PictureView(InitialPicture2(), this)), Label1(new QLabel("Label1", this)),
      Label2(new QLabel("Period between Transmissions", this)),
      Arrivals(new LineWatch(LineWatch::QuietTime, this)), StatePanel(new LineStatePanel(this)),
      windowPicture_(CrystalPicture()),
      presenter_(new FramePresenter(Picture1, Picture2, Label1, this)), taps_(new Taps(this)) {
    UseAccessibleRoles();
    // How many frames are kept is the user's to set, in the settings file.
    if (const std::optional<int> bound = LoadRememberedInspector().HistoryBound)
        History.SetBound(static_cast<std::size_t>(*bound));
    PlaceControls();

    outputs_.SetPeriodText = [this](const std::string& text) { presenter_->SetPeriod(text); };
    outputs_.FrameComplete = [this] { presenter_->ShowFrame(FrameBuf); };
    outputs_.Clock = std::move(clock);
    outputs_.DecimalPoint = QLocale::system().decimalPoint().toStdString();
    receiver_ = new LineReceiver(MSComm1, this);
    connect(&MSComm1, &SerialPort::BytesWaiting, this, &Form1::MSComm1_OnComm);
    connect(&MSComm1, &SerialPort::LineDropped, this, &Form1::LineDropped);
    connect(&MSComm1, &SerialPort::LineBack, this, &Form1::LineBack);
    connect(&MSComm1, &SerialPort::StrangerUnderName, this,
            [](const std::string& sentence) { TellUser(sentence); });
    connect(&MSComm1, &SerialPort::StateChanged, this, &Form1::ShowLineState);

    Actions = new PictureActions(this, [this](bool enlarged) {
        return enlarged ? GrayPicture(Picture2->Bitmap(), FrameWidth * ZoomFactor,
                                      FrameHeight * ZoomFactor)
                        : GrayPicture(Picture1->Bitmap(), FrameWidth, FrameHeight);
    });
    connect(presenter_, &FramePresenter::FrameShown, Actions, &PictureActions::FrameDrawn);
    connect(presenter_, &FramePresenter::FrameShown, taps_,
            [this] { taps_->FrameShown(Picture1->Bitmap()); });
    connect(presenter_, &FramePresenter::FrameShown, this, &Form1::FrameShown);
    connect(presenter_, &FramePresenter::FrameShown, StatePanel, &LineStatePanel::PictureShown);
    connect(Actions, &PictureActions::Failed, this, &Form1::Warn);
    connect(taps_, &Taps::Stopped, this, &Form1::Warn);

    Stats.CountFrom(outputs_);
    // The history listens beside the counters, which keep their own events.
    outputs_.FrameStarted = [this, counted = outputs_.FrameStarted] {
        counted();
        previousStart_ =
            Decoder.StartSeen ? std::optional<double>(Decoder.LastStartTime) : std::nullopt;
    };
    outputs_.FrameEnded = [this, counted = outputs_.FrameEnded](std::uint64_t pixels) {
        counted(pixels);
        KeepFrame(pixels);
    };
    BuildContextMenu();
    connect(Choice, &PortChoice::LettingGo, this, [this] {
        // Whatever was being collected will never get its end from this line.
        CutFrame(Decoder, outputs_);
        Arrivals->Stopped();
        // The figures are the line's: another one starts them afresh.
        Stats.Restart();
    });
    connect(Choice, &PortChoice::Opened, Arrivals,
            [this](const QString&, int baud) { Arrivals->Opened(baud); });
    connect(Choice, &PortChoice::Failed, this, &Form1::Warn);
    connect(Arrivals, &LineWatch::Changed, this, &Form1::ShowLineState);

    Form_Load(portPath, baud);
}

Form1::~Form1() = default;

void Form1::PlaceControls() {
    setWindowTitle(WindowTitle());
    setWindowIcon(QIcon(QPixmap::fromImage(windowPicture_)));
    // Laid out in device-independent pixels, so both pictures show whole at
    // every screen resolution.
    resize(559, 319);
    // The controls keep their places: any smaller and the pictures are cut.
    setMinimumSize(559, 319);
    Picture2->setGeometry(160, 10, 391, 301);
    Picture1->setGeometry(30, 180, 101, 81);
    Label2->setGeometry(0, 40, 101, 31);
    Label1->setGeometry(30, 80, 81, 31);
    // Over the period, which is stale while no pictures come.
    StatePanel->setGeometry(2, 36, 154, 140);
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

void Form1::BuildContextMenu() {
    ContextMenu = new QMenu(this);
    ContextMenu->addActions({Actions->Save, Actions->SaveAs, Actions->Copy});
    ContextMenu->addSeparator();
    Ports = new PortMenu(this);
    ContextMenu->addMenu(Ports);
    Choice = new PortChoice(Ports, MSComm1, this);
    LineAction = ContextMenu->addAction("&Line...");
    FiguresWindow = new LineWindow(
        [this] {
            return LineFigures{QString::fromStdString(MSComm1.Path()), MSComm1.Baud(), LineState(),
                               Stats};
        },
        this);
    connect(LineAction, &QAction::triggered, this, [this] {
        FiguresWindow->show();
        FiguresWindow->raise();
        FiguresWindow->activateWindow();
    });
    InspectAction = ContextMenu->addAction("&Inspect...");
    InspectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(InspectAction, &QAction::triggered, this, &Form1::OpenInspector);
    addAction(InspectAction);
    ContextMenu->addSeparator();
    // The desktop's key to end a program, from any of its windows; the same
    // as closing this one.
    QuitAction = ContextMenu->addAction("&Quit");
    QuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QuitAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);
    addAction(QuitAction);
    // The context menu opens anywhere in the window, and from the keyboard.
    MenuKey = new QAction("Context Menu", this);
    MenuKey->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    connect(MenuKey, &QAction::triggered, this,
            [this] { ContextMenu->popup(mapToGlobal(QPoint(width() / 2, height() / 2))); });
    addAction(MenuKey);
}

void Form1::Form_Load(const std::string& portPath, int baud) {
    Decoder.PixelCol = 0;
    Decoder.PixelRow = 0;
    Decoder.LastStartTime = 0;
    Decoder.StartSeen = false;
    if (portPath.empty()) {
        // Opened without a port: the speed waits for the one chosen.
        MSComm1.SetBaud(baud);
        Choice->ShowInUse();
        ShowLineState();
        return;
    }
    MSComm1.Open(portPath, baud);
    Choice->ShowInUse();
    Arrivals->Opened(baud);
}

void Form1::MSComm1_OnComm() {
    // An exception must not unwind through Qt's event loop: hand it over.
    try {
        // Counted and recorded before the decoder sees it, so a read that
        // makes the decoder fail is on file too.
        std::size_t got = 0;
        const std::uint64_t whole = Stats.Whole;
        receiver_->ReceiveWaiting(Decoder, FrameBuf, outputs_,
                                  [this, &got](std::span<const std::uint8_t> bytes) {
                                      got = bytes.size();
                                      Stats.Received(got);
                                      taps_->LineRead(bytes);
                                  });
        Arrivals->Read(got, Stats.Whole != whole);
        presenter_->ReadDone();
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

void Form1::LineDropped() {
    // The picture and the period stay while the line is away; the title and
    // this line are all that tells of it. The frame being collected never
    // gets the rest of its bytes.
    TellUser(MSComm1.Path() + " went away; waiting for it to come back");
    CutFrame(Decoder, outputs_);
    Arrivals->Stopped();
}

void Form1::LineBack() {
    TellUser(MSComm1.Path() + " is back");
    Arrivals->Opened(MSComm1.Baud());
}

LineStateWords Form1::LineWords() const {
    return DescribeLine(MSComm1.Current(), Arrivals->Current(),
                        ShortPortName(PrintableText(MSComm1.Path())), MSComm1.Baud());
}

QString Form1::LineState() const {
    return LineWords().Sentence;
}

void Form1::ShowLineState() {
    const LineStateWords words = LineWords();
    // The panel first, so that it is in place when the title's change is told.
    StatePanel->Say(words, ShortPortName(PrintableText(MSComm1.Path())));
    setWindowTitle(WindowTitle(words.Sentence));
}

void Form1::KeepFrame(std::uint64_t pixels) {
    // The decoder read its clock at this frame's start; the period is the
    // label's, start to start, as a number.
    std::optional<double> period;
    if (previousStart_) {
        period = Decoder.LastStartTime - *previousStart_;
        if (*period < 0) *period += SecondsPerDay;
    }
    // The end's time is the monotonic clock's own, which the decoder is
    // handed too: a clock handed in is read only at starts.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    History.Keep(PictureOf(FrameBuf), SteadySeconds(),
                 std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), period,
                 pixels);
    emit FrameKept();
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
    // A frame still open is one the line never ended.
    CutFrame(Decoder, outputs_);
    if (ReportStats) {
        const std::string port = MSComm1.Path().empty() ? "no port" : MSComm1.Path();
        TellUser(port + " at " + std::to_string(MSComm1.Baud()) + " baud: " + StatsSentence(Stats));
    }
    MSComm1.Close();
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, windowPicture_);
}

void Form1::contextMenuEvent(QContextMenuEvent* event) {
    ContextMenu->popup(event->globalPos());
}

InspectorWindow* Form1::OpenInspector() {
    auto* inspector = new InspectorWindow(History, this);
    connect(this, &Form1::FrameKept, inspector, &InspectorWindow::FrameKept);
    connect(inspector, &InspectorWindow::Failed, this, &Form1::Warn);
    // Beside the window, not over its pictures; each further one a step down.
    const int open = static_cast<int>(findChildren<InspectorWindow*>().size()) - 1;
    inspector->move(frameGeometry().right() + 9 + 24 * open, frameGeometry().top() + 24 * open);
    // As the last one closed was, the first where it was.
    RememberedInspector remembered = LoadRememberedInspector();
    if (open > 0) remembered.X = remembered.Y = std::nullopt;
    inspector->Apply(remembered);
    connect(inspector, &InspectorWindow::Closing, this, [this](RememberedInspector settings) {
        settings.HistoryBound = static_cast<int>(History.Bound());
        SaveRememberedInspector(settings);
    });
    inspector->show();
    inspector->raise();
    inspector->activateWindow();
    return inspector;
}

void Form1::mouseDoubleClickEvent(QMouseEvent* event) {
    // The pictures take no clicks of their own: the double-click comes here.
    const QPoint at = event->position().toPoint();
    if (Picture1->geometry().contains(at) || Picture2->geometry().contains(at))
        OpenInspector();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    FiguresWindow->close();
    // Closed, not only destroyed with the window, so that they are remembered.
    for (InspectorWindow* inspector : findChildren<InspectorWindow*>())
        inspector->close();
    Form_Unload();
    event->accept();
}
