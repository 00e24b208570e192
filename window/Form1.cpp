#include "window/Form1.h"

#include "core/render/Module1.h"
#include "core/text/PrintableText.h"
#include "core/text/TellUser.h"
#include "headless/FrameSaver.h"
#include "headless/Taps.h"
#include "line/LineWatch.h"
#include "line/choice/RememberedLine.h"
#include "line/network/NetworkSource.h"
#include "line/recording/RecordingPlayer.h"
#include "window/AccessibleRoles.h"
#include "window/FramePresenter.h"
#include "window/LineBytesWindow.h"
#include "window/LineRecording.h"
#include "window/LineStatePanel.h"
#include "window/LineWindow.h"
#include "window/PictureActions.h"
#include "window/PictureFile.h"
#include "window/PictureView.h"
#include "window/PlaceBeside.h"
#include "window/PlaybackMenu.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/PrintablePath.h"
#include "window/RecentRecordingsMenu.h"
#include "window/SpeedSearch.h"
#include "window/WarningBox.h"
#include "window/WindowPictures.h"
#include "window/WindowTitle.h"
#include "window/export/ExportDialog.h"
#include "window/inspector/InspectorWindow.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <exception>
#include <filesystem>
#include <utility>

Form1::Form1(const std::string& portPath, Clock clock, int baud, QWidget* parent)
    : QWidget(parent), session_(new LineSession(std::move(clock), this)),
      Picture1(new PictureView(InitialPicture1(), this)),
      Picture2(new PictureView(InitialPicture2(), this)), Label1(new QLabel("Label1", this)),
      Label2(new QLabel("Period between Transmissions", this)), MSComm1(session_->Port()),
      StatePanel(new LineStatePanel(this)), windowPicture_(CrystalPicture()),
      presenter_(new FramePresenter(Picture1, Picture2, Label1, this)), taps_(new Taps(this)) {
    UseAccessibleRoles();
    // How many frames are kept is the user's to set, in the settings file.
    if (const std::optional<int> bound = LoadRememberedInspector().HistoryBound)
        session_->History.SetBound(static_cast<std::size_t>(*bound));
    PlaceControls();

    // Drawn inside the session's handling of the read, one repaint.
    connect(session_, &LineSession::PeriodText, presenter_, &FramePresenter::SetPeriod);
    connect(session_, &LineSession::FrameComplete, presenter_,
            [this] { presenter_->ShowFrame(FrameBuf); });
    connect(session_, &LineSession::ReadDone, presenter_, &FramePresenter::ReadDone);
    connect(session_, &LineSession::FrameKept, this, &Form1::FrameKept);
    connect(session_, &LineSession::StateChanged, this, &Form1::ShowLineState);
    connect(session_, &LineSession::PlayerChanged, this, &Form1::FollowPlayer);
    connect(session_, &LineSession::Warned, this, &Form1::Warn);
    connect(session_, &LineSession::FatalError, this, &Form1::FatalError);

    Actions = new PictureActions(this, [this](bool enlarged) {
        return enlarged ? GrayPicture(Picture2->Bitmap(), FrameWidth * ZoomFactor,
                                      FrameHeight * ZoomFactor)
                        : GrayPicture(Picture1->Bitmap(), FrameWidth, FrameHeight);
    });
    connect(presenter_, &FramePresenter::FrameShown, Actions, &PictureActions::FrameDrawn);
    connect(presenter_, &FramePresenter::FrameShown, taps_, [this] {
        // The frame's time is its start's, as the decoder read it: the
        // clock is read at starts only.
        taps_->FrameShown(Picture1->Bitmap(), session_->Decoder.LastStartTime);
    });
    connect(presenter_, &FramePresenter::FrameShown, this, &Form1::FrameShown);
    connect(presenter_, &FramePresenter::FrameShown, StatePanel, &LineStatePanel::PictureShown);
    connect(Actions, &PictureActions::Warned, this, &Form1::Warn);
    connect(taps_, &Taps::Warned, this, &Form1::Warn);

    BuildContextMenu();
    connect(Choice, &PortChoice::LettingGo, session_, &LineSession::LettingGo);
    connect(Choice, &PortChoice::Opened, session_,
            [this](const QString&, int baud) { session_->PortOpened(baud); });
    connect(Choice, &PortChoice::Warned, this, &Form1::Warn);
    connect(Choice, &PortChoice::NotRemembered, this, &Form1::Warn);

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
    // The period changes with every frame: filling its own background, in
    // the window's colour, it is opaque, so a new period repaints the label
    // alone and not the window beneath it too.
    Label1->setAutoFillBackground(true);
    setTabOrder(Picture1, Picture2);
    setTabOrder(Picture2, Label1);
    setTabOrder(Label1, Label2);
    // What a screen reader says of the controls; the period label says its text.
    Picture1->setAccessibleName("Picture as sent, 96 x 72");
    Picture2->setAccessibleName("Picture enlarged four times, mirrored");
    Label1->setAccessibleDescription("Period between Transmissions, in seconds");
    // The controls' own names, by which they can be found.
    Picture1->setObjectName("Picture1");
    Picture2->setObjectName("Picture2");
    Label1->setObjectName("Label1");
    Label2->setObjectName("Label2");
    StatePanel->setObjectName("StatePanel");
}

void Form1::BuildContextMenu() {
    ContextMenu = new QMenu(this);
    ContextMenu->addActions({Actions->Save, Actions->SaveAs, Actions->Copy});
    ContextMenu->addSeparator();
    Ports = new PortMenu(this);
    ContextMenu->addMenu(Ports);
    Choice = new PortChoice(Ports, *session_, this);
    LineAction = ContextMenu->addAction("&Line...");
    Recorder = new LineRecording(*session_, this);
    ContextMenu->addActions({Recorder->Start, Recorder->Stop});
    connect(Recorder, &LineRecording::Warned, this, &Form1::Warn);
    BytesAction = ContextMenu->addAction("Line B&ytes...");
    BytesWindow = new LineBytesWindow(*session_, this);
    BytesWindow->setObjectName("BytesWindow");
    connect(BytesAction, &QAction::triggered, this, [this] {
        BytesWindow->show();
        BytesWindow->raise();
        BytesWindow->activateWindow();
    });
    connect(StatePanel->ShowBytes, &QPushButton::clicked, BytesAction, &QAction::trigger);
    SpeedFinder = new SpeedSearch(*session_, Choice, this);
    connect(Ports, &PortMenu::FindSpeedWanted, SpeedFinder, &SpeedSearch::Start);
    connect(StatePanel->FindSpeed, &QPushButton::clicked, SpeedFinder, &SpeedSearch::Start);
    connect(SpeedFinder, &SpeedSearch::Warned, this, &Form1::Warn);
    OpenRecordingAction = ContextMenu->addAction("Open &Recording...");
    connect(OpenRecordingAction, &QAction::triggered, this, &Form1::ChooseRecording);
    Recent = new RecentRecordingsMenu(this);
    ContextMenu->addMenu(Recent);
    connect(Recent, &RecentRecordingsMenu::Chosen, this, &Form1::PlayChosenRecording);
    Playback = new PlaybackMenu(this);
    ContextMenu->addMenu(Playback);
    lineWindow_ = new LineWindow(
        [this] {
            const LineSource& line = session_->Live();
            LineFigures figures{QString::fromStdString(line.Path()), line.Baud(), LineState(),
                                session_->Stats, std::nullopt};
            if (const auto recording = session_->Recording())
                figures.Recording = LineFigures::Recorded{
                    PrintablePath(QFileInfo(QFile::decodeName(recording->Path.c_str())).fileName()),
                    recording->Bytes, recording->Seconds};
            return figures;
        },
        this);
    lineWindow_->setObjectName("LineWindow");
    connect(presenter_, &FramePresenter::FrameShown, lineWindow_, &LineWindow::PictureShown);
    connect(LineAction, &QAction::triggered, this, [this] {
        lineWindow_->show();
        lineWindow_->raise();
        lineWindow_->activateWindow();
    });
    InspectAction = ContextMenu->addAction("&Inspect...");
    InspectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(InspectAction, &QAction::triggered, this, &Form1::OpenInspector);
    addAction(InspectAction);
    ExportAction = ContextMenu->addAction("&Export...");
    Exporter = new ExportDialog(session_->History, this);
    connect(ExportAction, &QAction::triggered, this, [this] {
        Exporter->show();
        Exporter->raise();
        Exporter->activateWindow();
    });
    connect(Exporter, &ExportDialog::Warned, this, [this](const QString& message) {
        WarnOver(Exporter->isVisible() ? static_cast<QWidget*>(Exporter) : this, message);
    });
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
    // Each part by its own name, by which it can be found.
    const std::pair<QObject*, const char*> parts[] = {{ContextMenu, "ContextMenu"},
                                                      {Actions, "Actions"},
                                                      {Ports, "Ports"},
                                                      {Choice, "Choice"},
                                                      {LineAction, "LineAction"},
                                                      {Recorder, "Recorder"},
                                                      {BytesAction, "BytesAction"},
                                                      {SpeedFinder, "SpeedFinder"},
                                                      {OpenRecordingAction, "OpenRecordingAction"},
                                                      {Recent, "Recent"},
                                                      {Playback, "Playback"},
                                                      {InspectAction, "InspectAction"},
                                                      {ExportAction, "ExportAction"},
                                                      {Exporter, "Exporter"},
                                                      {QuitAction, "QuitAction"},
                                                      {MenuKey, "MenuKey"}};
    for (const auto& [part, name] : parts)
        part->setObjectName(name);
}

void Form1::Form_Load(const std::string& portPath, int baud) {
    session_->Load(portPath, baud);
    Choice->ShowInUse();
    if (portPath.empty()) ShowLineState();
}

void Form1::FollowPlayer(RecordingPlayer* player) {
    Playback->Control(player);
    if (!player) return;
    // The port let go for the recording is no longer checked as in use.
    Choice->ShowInUse();
    connect(player, &RecordingPlayer::Moved, this, &Form1::ShowLineState);
}

void Form1::ChooseRecording() {
    // Beside the recording that plays, else in the home folder: the
    // folder the program was started in is rarely where recordings are.
    QString folder = QDir::homePath();
    if (const RecordingPlayer* player = session_->Player())
        folder = QFileInfo(QString::fromStdString(player->Path())).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, "Open Recording", folder,
                                                      "Recordings (*.rec);;All Files (*)");
    if (!path.isEmpty()) PlayChosenRecording(QFile::encodeName(path).toStdString());
}

void Form1::PlayChosenRecording(const std::string& path) {
    try {
        session_->PlayRecording(path);
    } catch (const std::exception& e) {
        Warn(QString::fromUtf8(e.what()));
        return;
    }
    RememberRecording(path);
}

QString Form1::ShortLineName() const {
    // Asked at every pause of the line, and made again only when the line
    // is another: a port's path, or a network address as "HOST:PORT".
    const NetworkSource* network = session_->Network();
    std::string line = network ? "network " + network->Short() : "port " + MSComm1.Path();
    if (line != shortNameOf_) {
        shortName_ = network ? QString::fromStdString(PrintableText(network->Short()))
                             : ShortPortName(PrintableText(MSComm1.Path()));
        shortNameOf_ = std::move(line);
    }
    return shortName_;
}

LineStateWords Form1::LineWords(const QString& name) const {
    SerialPort::State state = MSComm1.Current();
    if (const NetworkSource* network = session_->Network()) {
        // Words as for a port: connecting and the first try are the line away.
        const LineSource::State source = network->SourceState();
        state = source == LineSource::State::Delivering ? SerialPort::State::Watching
                : source == LineSource::State::Paused   ? SerialPort::State::Paused
                                                        : SerialPort::State::Away;
    }
    return DescribeLine(state, session_->Watch().Current(), name, session_->Live().Baud(),
                        QString::fromStdString(otherReader_));
}

QString Form1::LineState() const {
    return LineWords(ShortLineName()).Sentence;
}

void Form1::ShowLineState() {
    QString title;
    if (RecordingPlayer* player = session_->Player()) {
        // The panel is the line's; a recording's place is in the title alone.
        StatePanel->Say({}, {});
        title =
            PlaybackTitle({QString::fromStdString(PrintableText(
                               std::filesystem::path(player->Path()).filename().string())),
                           player->Position(), player->Duration(), player->Paused(),
                           player->AtEnd(), player->Speed(), player->Stepped(), player->Loops()});
    } else {
        // Bytes that make no picture, or none that reach us, may be a program
        // reading beside us, one that took no lock: looked for once at each
        // such verdict.
        const LineWatch::State arriving = session_->Watch().Current();
        const bool wanting = arriving != LineWatch::State::Pictures && !session_->Network() &&
                             (MSComm1.Current() == SerialPort::State::Watching ||
                              MSComm1.Current() == SerialPort::State::Paused);
        if (!wanting) {
            otherReader_.clear();
            readerLookedFor_ = -1;
        } else if (readerLookedFor_ != static_cast<int>(arriving)) {
            otherReader_ = MSComm1.OtherReader();
            readerLookedFor_ = static_cast<int>(arriving);
        }
        // Asked again at every pause of the line: the name is made once.
        const QString name = ShortLineName();
        const LineStateWords words = LineWords(name);
        // The panel first, so that it is in place when the title's change is told.
        StatePanel->Say(words, name);
        StatePanel->Offer(wanting && arriving == LineWatch::State::NoPictures);
        title = WindowTitle(words.Sentence);
    }
    if (title == windowTitle()) return;
    setWindowTitle(title);
    // Qt changes the window's name without a word to the accessibility bus,
    // and the line's state is in that name: a screen reader must hear it.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

void Form1::SaveFrames(std::unique_ptr<FrameSaver> saver) {
    taps_->SaveFrames(std::move(saver));
}

void Form1::Warn(const QString& message) {
    WarnOver(this, message);
}

void Form1::WarnOver(QWidget* window, const QString& message) {
    TellUser(message.toStdString());
    ShowWarningBox(window, message);
    emit Warned(message);
}

void Form1::Form_Unload() {
    session_->Unload();
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, windowPicture_);
}

void Form1::contextMenuEvent(QContextMenuEvent* event) {
    ContextMenu->popup(event->globalPos());
}

InspectorWindow* Form1::OpenInspector() {
    auto* inspector = new InspectorWindow(session_->History, this);
    connect(this, &Form1::FrameKept, inspector, &InspectorWindow::FrameKept);
    connect(inspector, &InspectorWindow::Warned, this,
            [this, inspector](const QString& message) { WarnOver(inspector, message); });
    connect(inspector, &InspectorWindow::ExportWanted, this, [this](const ExportLook& look) {
        Exporter->UseLook(look);
        ExportAction->trigger();
    });
    // Each by a name of its own: the lowest number no other open one has.
    QList<QPoint> taken;
    QStringList titles;
    for (InspectorWindow* other : findChildren<InspectorWindow*>())
        if (other != inspector && other->isVisible()) {
            taken.append(other->pos());
            titles.append(other->windowTitle());
        }
    for (int number = 1;; ++number) {
        const QString title = number == 1 ? "Inspector" : QString("Inspector %1").arg(number);
        if (titles.contains(title)) continue;
        inspector->setWindowTitle(title);
        break;
    }
    // As the last one closed was, the first where it was.
    RememberedInspector remembered = LoadRememberedInspector();
    if (!taken.isEmpty()) remembered.X = remembered.Y = std::nullopt;
    inspector->Apply(remembered);
    const QRect room = (screen() ? screen() : inspector->screen())->availableGeometry();
    const QSize decoration = frameGeometry().size() - geometry().size();
    if (!remembered.X || !remembered.Y) {
        // Beside the window, not over its pictures: smaller, where that
        // fits beside it; each further one at a corner of its own.
        const QRect placed = FitBeside(frameGeometry(), inspector->size() + decoration,
                                       inspector->minimumSizeHint() + decoration, room);
        inspector->resize(placed.size() - decoration);
        inspector->move(placed.topLeft());
    }
    inspector->move(OwnPlace(inspector->pos(), inspector->size() + decoration, room, taken));
    connect(inspector, &InspectorWindow::Closing, this, [this](RememberedInspector settings) {
        settings.HistoryBound = static_cast<int>(session_->History.Bound());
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
    lineWindow_->close();
    BytesWindow->close();
    SpeedFinder->Cancel();
    Exporter->close();
    // Closed, not only destroyed with the window, so that they are remembered.
    for (InspectorWindow* inspector : findChildren<InspectorWindow*>())
        inspector->close();
    Form_Unload();
    event->accept();
}
