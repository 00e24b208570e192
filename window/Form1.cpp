#include "window/Form1.h"

#include "core/render/Module1.h"
#include "core/system/TimeOfDay.h"
#include "core/text/PrintableText.h"
#include "core/text/TellUser.h"
#include "line/LineReceiver.h"
#include "line/LineWatch.h"
#include "line/choice/RememberedLine.h"
#include "line/recording/LineRecorder.h"
#include "line/recording/RecordingPlayer.h"
#include "window/AccessibleRoles.h"
#include "window/FramePresenter.h"
#include "window/FrameSaver.h"
#include "window/LineStatePanel.h"
#include "window/LineWindow.h"
#include "window/PictureActions.h"
#include "window/PictureFile.h"
#include "window/PictureView.h"
#include "window/PlaceBeside.h"
#include "window/PlaybackMenu.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/Taps.h"
#include "window/WindowPictures.h"
#include "window/WindowTitle.h"
#include "window/export/ExportDialog.h"
#include "window/inspector/InspectorWindow.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <exception>
#include <filesystem>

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
    // A recording that plays brings its own clock: the times its reads came.
    outputs_.Clock = [this, live = std::move(clock)] {
        return player_ ? player_->Clock() : live();
    };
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
    connect(presenter_, &FramePresenter::FrameShown, taps_, [this] {
        // The frame's time is its start's, as the decoder read it: the
        // clock is read at starts only.
        taps_->FrameShown(Picture1->Bitmap(), Decoder.LastStartTime);
    });
    connect(presenter_, &FramePresenter::FrameShown, this, &Form1::FrameShown);
    connect(presenter_, &FramePresenter::FrameShown, StatePanel, &LineStatePanel::PictureShown);
    connect(Actions, &PictureActions::Warned, this, &Form1::Warn);
    connect(taps_, &Taps::Warned, this, &Form1::Warn);

    Stats.CountFrom(outputs_);
    // The history and the player listen beside the counters, which keep their own events.
    outputs_.FrameStarted = [this, counted = outputs_.FrameStarted] {
        counted();
        previousStart_ =
            Decoder.StartSeen ? std::optional<double>(Decoder.LastStartTime) : std::nullopt;
        if (player_) player_->FrameStarted();
    };
    outputs_.FrameEnded = [this, counted = outputs_.FrameEnded](std::uint64_t pixels) {
        counted(pixels);
        KeepFrame(pixels);
    };
    connect(presenter_, &FramePresenter::FrameShown, this, [this] {
        if (player_) player_->FrameShown();
    });
    BuildContextMenu();
    connect(Choice, &PortChoice::LettingGo, this, [this](const std::string& path, int baud) {
        // Whatever was being collected will never get its end from this line.
        CutFrame(Decoder, outputs_);
        Arrivals->Stopped();
        if (ReportStats) TellUser(StatsReport(path, baud));
        // The figures are the line's: another one starts them afresh.
        Stats.Restart();
    });
    connect(Choice, &PortChoice::Opened, Arrivals, [this](const QString&, int baud) {
        // The port chosen takes the line back from a recording.
        StopPlaying();
        Arrivals->Opened(baud);
    });
    connect(Choice, &PortChoice::Warned, this, &Form1::Warn);
    connect(Choice, &PortChoice::NotRemembered, this, &Form1::Warn);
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
    OpenRecordingAction = ContextMenu->addAction("Open &Recording...");
    connect(OpenRecordingAction, &QAction::triggered, this, &Form1::ChooseRecording);
    Playback = new PlaybackMenu(this);
    ContextMenu->addMenu(Playback);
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
    ExportAction = ContextMenu->addAction("&Export...");
    Exporter = new ExportDialog(History, this);
    connect(ExportAction, &QAction::triggered, this, [this] {
        Exporter->show();
        Exporter->raise();
        Exporter->activateWindow();
    });
    connect(Exporter, &ExportDialog::Warned, this, &Form1::Warn);
    connect(this, &Form1::FrameKept, Exporter, [this] {
        if (Exporter->isVisible()) Exporter->Refresh();
    });
    connect(Exporter, &ExportDialog::Exported, this, [](const QString& path) {
        TellUser("exported to " + PrintableText(QFile::encodeName(path).toStdString()));
    });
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

void Form1::PlayRecording(const std::string& path) {
    auto player = std::make_unique<RecordingPlayer>(path, MSComm1.Baud(), Decoder);
    StopPlaying();
    if (MSComm1.PortOpen()) {
        MSComm1.Close();
        Arrivals->Stopped();
        Choice->ShowInUse();
    }
    CutFrame(Decoder, outputs_);
    // Its first start has no period: the time before it was not the recording's.
    Decoder.StartSeen = false;
    Stats.Restart();
    player_ = std::move(player);
    playedUpTo_.reset();
    connect(player_.get(), &RecordingPlayer::Moved, this, &Form1::ShowLineState);
    connect(player_.get(), &RecordingPlayer::Noted, this,
            [](const QString& sentence) { TellUser(sentence.toStdString()); });
    connect(player_.get(), &RecordingPlayer::Warned, this, &Form1::Warn);
    Playback->Control(player_.get());
    ShowLineState();
    player_->PlayInto({[this](std::span<const std::uint8_t> bytes) { PlayedRead(bytes); },
                       [this] { CutFrame(Decoder, outputs_); }});
}

void Form1::StopPlaying() {
    if (!player_) return;
    Playback->Control(nullptr);
    CutFrame(Decoder, outputs_);
    // The recording's clock is not the line's: the next period starts afresh.
    Decoder.StartSeen = false;
    Stats.Restart();
    player_.reset();
    ShowLineState();
}

void Form1::PlayedRead(std::span<const std::uint8_t> bytes) {
    try {
        Stats.Received(bytes.size());
        ProcessReceived(Decoder, FrameBuf, bytes, outputs_);
        presenter_->ReadDone();
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

void Form1::ChooseRecording() {
    const QString path = QFileDialog::getOpenFileName(this, "Open Recording");
    if (path.isEmpty()) return;
    try {
        PlayRecording(path.toStdString());
    } catch (const std::exception& e) {
        Warn(QString::fromUtf8(e.what()));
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
                        ShortPortName(PrintableText(MSComm1.Path())), MSComm1.Baud(),
                        QString::fromStdString(otherReader_));
}

QString Form1::LineState() const {
    return LineWords().Sentence;
}

void Form1::ShowLineState() {
    QString title;
    if (player_) {
        // The panel is the line's; a recording's place is in the title alone.
        StatePanel->Say({}, {});
        title = PlaybackTitle({QString::fromStdString(PrintableText(
                                   std::filesystem::path(player_->Path()).filename().string())),
                               player_->Position(), player_->Duration(), player_->Paused(),
                               player_->AtEnd(), player_->Speed()});
    } else {
        // Bytes that make no picture, or none that reach us, may be a program
        // reading beside us, one that took no lock: looked for once at each
        // such verdict.
        const LineWatch::State arriving = Arrivals->Current();
        const bool wanting = arriving != LineWatch::State::Pictures &&
                             (MSComm1.Current() == SerialPort::State::Watching ||
                              MSComm1.Current() == SerialPort::State::Paused);
        if (!wanting) {
            otherReader_.clear();
            readerLookedFor_ = -1;
        } else if (readerLookedFor_ != static_cast<int>(arriving)) {
            otherReader_ = MSComm1.OtherReader();
            readerLookedFor_ = static_cast<int>(arriving);
        }
        const LineStateWords words = LineWords();
        // The panel first, so that it is in place when the title's change is told.
        StatePanel->Say(words, ShortPortName(PrintableText(MSComm1.Path())));
        title = WindowTitle(words.Sentence);
    }
    if (title == windowTitle()) return;
    setWindowTitle(title);
    // Qt changes the window's name without a word to the accessibility bus,
    // and the line's state is in that name: a screen reader must hear it.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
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
    double endedAt = SteadySeconds();
    std::int64_t wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    if (player_) {
        // A played frame ended when its recording says, however fast it plays.
        endedAt = player_->Clock();
        // One shown again after a step back is kept already.
        if (playedUpTo_ && endedAt <= *playedUpTo_) return;
        playedUpTo_ = endedAt;
        if (const std::optional<std::int64_t> recorded = player_->WallMsAt(endedAt))
            wallMs = *recorded;
    }
    History.Keep(PictureOf(FrameBuf), endedAt, wallMs, period, pixels);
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

std::string Form1::StatsReport(const std::string& path, int baud) const {
    return (path.empty() ? "no port" : path) + " at " + std::to_string(baud) +
           " baud: " + StatsSentence(Stats);
}

void Form1::Form_Unload() {
    player_.reset();
    // A frame still open is one the line never ended.
    CutFrame(Decoder, outputs_);
    if (ReportStats) TellUser(StatsReport(MSComm1.Path(), MSComm1.Baud()));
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
    connect(inspector, &InspectorWindow::Warned, this, &Form1::Warn);
    connect(inspector, &InspectorWindow::ExportWanted, this, [this](const ExportLook& look) {
        Exporter->UseLook(look);
        ExportAction->trigger();
    });
    // Beside the window, not over its pictures; each further one a step down.
    const int open = static_cast<int>(findChildren<InspectorWindow*>().size()) - 1;
    const QRect room = (screen() ? screen() : inspector->screen())->availableGeometry();
    const QSize frame = inspector->size() + (frameGeometry().size() - geometry().size());
    inspector->move(
        OnScreen(PlaceBeside(frameGeometry(), frame, room) + QPoint(24, 24) * open, frame, room));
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
    Exporter->close();
    // Closed, not only destroyed with the window, so that they are remembered.
    for (InspectorWindow* inspector : findChildren<InspectorWindow*>())
        inspector->close();
    Form_Unload();
    event->accept();
}
