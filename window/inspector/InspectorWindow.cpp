/*
 * Shows one kept frame of the history, enlarged and coloured, with its range, plots, figures and
 * readouts, either following the newest frame or held on a chosen one. ShownFrame() decides which
 * frame that is from paused_ and shownNumber_; Refresh() takes it through statistics, range and
 * colour table to the child widgets. Handlers of menus, boxes and slider change the state first
 * and then call Refresh(), directly or through a setter. The slider and the range boxes both show
 * the state and change it, so code that writes them blocks their signals. A held frame is
 * remembered by number, since its index changes when older frames are dropped.
 */
#include "window/inspector/InspectorWindow.h"

#include "core/decode/PeriodText.h"
#include "core/export/GifWriter.h"
#include "core/text/TellUser.h"
#include "window/DoneNote.h"
#include "window/PictureFile.h"
#include "window/PlaceBeside.h"
#include "window/PrintablePath.h"
#include "window/inspector/InspectorFiles.h"
#include "window/inspector/InspectorHistogram.h"
#include "window/inspector/InspectorLegend.h"
#include "window/inspector/InspectorProfile.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The view carries its own length and need not end in a null, so the size is passed along with the
// pointer.
QString Name(PaletteKind kind) {
    const std::string_view name = PaletteName(kind);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

/// A figure with one decimal, in the user's number format.
QString Decimal(double value) {
    return QLocale::system().toString(value, 'f', 1);
}

QString FiguresText(const QString& of, const PixelStats& stats) {
    return QString("%1: minimum %2, maximum %3, mean %4, deviation %5")
        .arg(of)
        .arg(stats.Min)
        .arg(stats.Max)
        .arg(Decimal(stats.Mean))
        .arg(Decimal(stats.StdDev));
}

/// Sets a label's text and the name a screen reader reads it by.
void Say(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

} // namespace

InspectorWindow::InspectorWindow(const FrameHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), View(new InspectorView), Scroll(new QScrollArea),
      Legend(new InspectorLegend), Histogram(new InspectorHistogram), Profile(new InspectorProfile),
      RegionPlot(new InspectorRegionPlot), FrameInfo(new QLabel), NewSince(new QLabel),
      Figures(new QLabel), Readout(new QLabel), RangeNote(new QLabel), Slider(new QSlider),
      PauseButton(new QPushButton("Pa&use")), Low(new QSpinBox), High(new QSpinBox),
      LockButton(new QPushButton("L&ock")), Menus(new QMenuBar), history_(history) {
    setWindowTitle("Inspector");
    // The window deletes itself once closed, so it must be created with new, and a pointer kept
    // elsewhere may not be used afterwards. closeEvent() hands out the settings before that
    // happens.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 560);

    // The scroll area takes ownership of View. Its widgetResizable is off by default, so it leaves
    // View at the size View gives itself and scrolls when that is larger than the viewport.
    Scroll->setWidget(View);
    Scroll->setAlignment(Qt::AlignCenter);
    Scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport is watched for resizes, which refit the picture while fit_ is on; the window
    // watches itself for the mouse entering and for activation, which bring the slider up to date.
    // Both end in eventFilter().
    Scroll->viewport()->installEventFilter(this);
    installEventFilter(this);
    Scroll->setBackgroundRole(QPalette::Dark);
    View->setAccessibleName("Inspected picture");
    Legend->setAccessibleName("Legend");
    Histogram->setAccessibleName("Histogram");
    Profile->setAccessibleName("Line profile");
    RegionPlot->setAccessibleName("Region over time");
    Slider->setOrientation(Qt::Horizontal);
    Slider->setAccessibleName("Frame in the history");
    Slider->setPageStep(10);
    Slider->setRange(0, 0);
    for (QSpinBox* end : {Low, High}) {
        end->setRange(0, 255);
        // Without keyboard tracking, valueChanged comes when the typing is finished, by Enter or
        // by leaving the box. Typing 120 therefore calls Typed() once with 120, and not with 1 and
        // 12 on the way.
        end->setKeyboardTracking(false);
    }
    Low->setAccessibleName("Low end of the range");
    High->setAccessibleName("High end of the range");
    High->setValue(255);
    for (QLabel* label : {FrameInfo, NewSince, Figures, Readout, RangeNote}) {
        // Left to itself, a QLabel guesses whether its text is rich text; plain text shows
        // whatever is put in literally.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // What a frame changes draws its own background: the window beneath is
    // not drawn again with it.
    for (QWidget* changing : std::initializer_list<QWidget*>{FrameInfo, NewSince, Figures, Readout,
                                                             RangeNote, Slider, Low, High})
        changing->setAutoFillBackground(true);
    // Room for the frame's line and the region's from the start: a region
    // dragged adds its line without moving the picture under the mouse.
    Figures->setFixedHeight(2 * Figures->fontMetrics().lineSpacing() + 2 * Figures->margin() +
                            2 * Figures->frameWidth());
    // Ignored across, so that a long line of figures does not force the window to stay as wide as
    // the text.
    Figures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    Figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* picture = new QHBoxLayout;
    picture->addWidget(Scroll, 1);
    picture->addWidget(Legend);
    auto* range = new QHBoxLayout;
    auto* lowLabel = new QLabel("&Low:");
    lowLabel->setBuddy(Low);
    auto* highLabel = new QLabel("H&igh:");
    highLabel->setBuddy(High);
    range->addWidget(lowLabel);
    range->addWidget(Low);
    range->addWidget(highLabel);
    range->addWidget(High);
    range->addWidget(LockButton);
    range->addWidget(RangeNote, 1);
    auto* place = new QHBoxLayout;
    place->addWidget(PauseButton);
    place->addWidget(Slider, 1);
    place->addWidget(NewSince);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(Menus);
    layout->addLayout(range);
    layout->addLayout(picture, 1);
    auto* plots = new QHBoxLayout;
    plots->addWidget(Histogram, 2);
    plots->addWidget(Profile, 1);
    plots->addWidget(RegionPlot, 1);
    layout->addLayout(plots);
    layout->addWidget(Figures);
    layout->addLayout(place);
    layout->addWidget(FrameInfo);
    layout->addWidget(Readout);

    // Creates the actions, LockAction among them, so it has to run before LockButton is connected
    // to that action below.
    BuildMenus();
    // As the window reads: the range above the picture, the place under it.
    setTabOrder(Low, High);
    setTabOrder(High, LockButton);
    setTabOrder(LockButton, View);
    setTabOrder(View, PauseButton);
    setTabOrder(PauseButton, Slider);

    // hovered_ is kept because Refresh() and ZoomAbout() read the pixel under the mouse again
    // without a new mouse event. When the mouse leaves, the readout falls back to the keyboard's
    // cursor, or to the prompt if there is none.
    connect(View, &InspectorView::Hovered, this, [this](std::optional<FramePixel> pixel) {
        hovered_ = pixel;
        ShowReadout(pixel ? pixel : View->CursorPixel(), !pixel);
    });
    connect(View, &InspectorView::CursorMoved, this, [this](FramePixel pixel) {
        // In sight, with a pixel's room around it.
        const QRectF square = View->SquareOf(pixel);
        // Measured from the square's centre: half a side reaches its edge, a whole side more shows
        // the neighbour, and 2 is spare. A side of 8 gives 8 * 1.5 + 2 = 14.
        const int margin = static_cast<int>(square.width() * 1.5) + 2;
        Scroll->ensureVisible(static_cast<int>(square.center().x()),
                              static_cast<int>(square.center().y()), margin, margin);
        // The cursor takes over the readout even while the mouse is over another pixel; the next
        // Hovered signal or Refresh() gives it back to the mouse.
        ShowReadout(pixel, true);
        ShowProfile();
    });
    // ShowFigures() asks View for the region itself, so the signal's argument is dropped.
    connect(View, &InspectorView::RegionChanged, this, [this] { ShowFigures(); });
    connect(View, &InspectorView::ZoomAsked, this,
            [this](int steps, QPointF at) { ZoomAbout(View->Zoom() + steps, at); });
    // Refresh() and CatchUp() block the slider's signals while they move it, so what arrives here
    // is the user's doing and may safely pause the window.
    connect(Slider, &QSlider::valueChanged, this, [this](int index) {
        if (history_.Empty()) return;
        // The newest place is live, as End makes it; any other holds.
        if (static_cast<std::size_t>(index) + 1 == history_.Size() && !paused_) return;
        ShowIndex(static_cast<std::size_t>(index));
    });
    connect(PauseButton, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });
    connect(LockButton, &QPushButton::clicked, LockAction, &QAction::trigger);
    // Connected after High was preset to 255 above; the other way round, that preset would run
    // Typed() and switch the contrast to Fixed.
    connect(Low, &QSpinBox::valueChanged, this, &InspectorWindow::Typed);
    connect(High, &QSpinBox::valueChanged, this, &InspectorWindow::Typed);

    View->setFocus();
    // Refresh() writes the readout only when a pixel is hovered or the cursor is set, so the
    // prompt for the first showing is put in here.
    ShowReadout(std::nullopt, false);
    Refresh();
}

void InspectorWindow::BuildMenus() {
    // Slots hang on triggered() and not on toggled(), so setChecked() from code marks an action
    // without running its slot, while trigger() does both. Refresh(), SetPalette() and
    // SetContrast() rely on the first, Apply() on the second. A slot may take the new check state
    // or leave it out.
    auto add = [this](QMenu* menu, const QString& text, QKeySequence key, auto slot) {
        QAction* action = menu->addAction(text);
        if (!key.isEmpty()) action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    QMenu* file = Menus->addMenu("&File");
    // The suffix is more than a file ending: Save() picks what it writes by it.
    SavePng = add(file, "Save as &PNG...", QKeySequence::Save,
                  [this] { Save("the frame as shown", "png", "PNG pictures (*.png)"); });
    SavePgm = add(file, "Save Bytes as P&GM...", QKeySequence(Qt::CTRL | Qt::Key_G),
                  [this] { Save("the bytes as sent", "pgm", "PGM pictures, 8-bit (*.pgm)"); });
    SaveCsv = add(file, "Save Bytes as &CSV...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                  [this] { Save("the bytes as sent", "csv", "CSV text (*.csv)"); });
    CopyPicture = add(file, "&Copy Picture", QKeySequence::Copy, [this] {
        QGuiApplication::clipboard()->setImage(View->Picture());
        ShowDone(this, "Copied the inspected picture");
    });
    ExportFrames =
        add(file, "&Export Frames as Shown...", QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
            // The zoom on screen may go beyond what a GIF is written at, so the factor passed on
            // is held to 1..MaxGifZoom.
            emit ExportWanted({Palette(), ShownRange(), std::clamp(View->Zoom(), 1, MaxGifZoom)});
        });
    file->addSeparator();
    CloseWindow = add(file, "C&lose", QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });

    QMenu* view = Menus->addMenu("&View");
    ZoomIn = add(view, "Zoom &In", QKeySequence(Qt::CTRL | Qt::Key_Plus),
                 [this] { SetZoom(View->Zoom() + 1); });
    // Replaces the single shortcut set by add(). Where plus is a shifted key on the equals key,
    // Ctrl and that key then zoom in without Shift.
    ZoomIn->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut = add(view, "Zoom &Out", QKeySequence(Qt::CTRL | Qt::Key_Minus),
                  [this] { SetZoom(View->Zoom() - 1); });
    Fit = add(view, "&Fit", QKeySequence(Qt::CTRL | Qt::Key_0), [this] { FitToWindow(); });
    ActualSize =
        add(view, "&Actual Size (1x)", QKeySequence(Qt::CTRL | Qt::Key_1), [this] { SetZoom(1); });
    view->addSeparator();
    GridAction = add(view, "Pixel &Grid (from 8x)", QKeySequence(Qt::CTRL | Qt::Key_R),
                     [this](bool on) { View->SetGrid(on); });
    GridAction->setCheckable(true);
    // Starts the check at View's own default. From then on the two stay in step because the slot
    // passes the check state on to View.
    GridAction->setChecked(View->Grid());
    SmallOrientation = add(
        view, "As the &Small View (mirrored)", QKeySequence(Qt::CTRL | Qt::Key_M),
        [this](bool on) { View->SetOrientation(on ? Orientation::Small : Orientation::Enlarged); });
    SmallOrientation->setCheckable(true);
    CrosshairAction = add(view, "Cross&hair", QKeySequence(Qt::CTRL | Qt::Key_H),
                          [this](bool on) { View->SetCrosshair(on); });
    CrosshairAction->setCheckable(true);
    // The profile's direction is kept nowhere but in this action's check, which Qt has already
    // flipped when the slot runs; ShowProfile() reads it from there.
    ProfileDown = add(view, "Profile Down the &Column", QKeySequence(Qt::CTRL | Qt::Key_K),
                      [this] { ShowProfile(); });
    ProfileDown->setCheckable(true);

    QMenu* contrast = Menus->addMenu("&Contrast");
    auto* modes = new QActionGroup(this);
    // The modes take Ctrl+5, Ctrl+6 and so on in the order of ContrastModes, clear of Ctrl+0 and
    // Ctrl+1, which Fit and Actual Size use. The digits run out after five modes.
    int key = Qt::Key_5;
    for (const ContrastNames& names : ContrastModes) {
        const ContrastMode mode = names.Mode;
        QAction* action =
            add(contrast,
                QString::fromUtf8(names.Shown.data(), static_cast<qsizetype>(names.Shown.size())),
                QKeySequence(Qt::CTRL | static_cast<Qt::Key>(key++)),
                [this, mode] { SetContrast(mode); });
        action->setCheckable(true);
        modes->addAction(action);
        ContrastActions[mode] = action;
    }
    // Looking up a mode that the loop did not add would give a null action, so ContrastModes must
    // list all three of these.
    AsSentAction = ContrastActions[ContrastMode::AsSent];
    StretchAction = ContrastActions[ContrastMode::Stretch];
    FixedAction = ContrastActions[ContrastMode::Fixed];
    AsSentAction->setChecked(true);
    contrast->addSeparator();
    // Takes the extremes Refresh() last worked out and fixes them. With a frame of 40 to 180
    // shown, later frames are drawn from 40 to 180 too, whatever their own extremes are.
    LockAction =
        add(contrast, "&Lock This Frame's Range", QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
            SetFixedRange(DisplayRange{frameStats_.Min, frameStats_.Max});
        });

    QMenu* colours = Menus->addMenu("&Palette");
    auto* palettes = new QActionGroup(this);
    // The number serves as both the menu's mnemonic and the Alt shortcut: the first palette gets 1
    // and Alt+1. Adding it to Qt::Key_0 gives a digit key up to 9, so a tenth palette would need
    // another scheme.
    int number = 1;
    for (PaletteKind kind : AllPalettes) {
        QAction* action = add(colours, "&" + QString::number(number) + " " + Name(kind),
                              QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + number)),
                              [this, kind] { SetPalette(kind); });
        action->setCheckable(true);
        palettes->addAction(action);
        PaletteActions[kind] = action;
        ++number;
    }
    PaletteActions[PaletteKind::Gray]->setChecked(true);

    QMenu* frames = Menus->addMenu("&History");
    // The slot goes by paused_ and not by the check Qt has just flipped. If SetPaused() refuses
    // because the history is empty, Refresh() sets the check back to match.
    PauseAction =
        add(frames, "&Pause", QKeySequence(Qt::Key_Space), [this] { SetPaused(!paused_); });
    PauseAction->setCheckable(true);
    // Plain keys work as shortcuts for the whole window, but Qt first offers a key to the focused
    // widget as a ShortcutOverride event. A widget that accepts it, as a text field does for its
    // editing keys, gets the key in place of the action.
    Previous = add(frames, "Pre&vious Frame", QKeySequence(Qt::Key_Left), [this] { Step(-1); });
    Next = add(frames, "&Next Frame", QKeySequence(Qt::Key_Right), [this] { Step(1); });
    BackTen = add(frames, "&Back Ten", QKeySequence(Qt::Key_PageUp), [this] { Step(-10); });
    ForwardTen = add(frames, "&Forward Ten", QKeySequence(Qt::Key_PageDown), [this] { Step(10); });
    Oldest = add(frames, "&Oldest Kept", QKeySequence(Qt::Key_Home), [this] {
        if (!history_.Empty()) ShowIndex(0);
    });
    Live = add(frames, "&Live", QKeySequence(Qt::Key_End), [this] { SetPaused(false); });
    frames->addSeparator();
    ClearRegion =
        add(frames, "&Clear Region", QKeySequence(Qt::Key_Escape), [this] { View->ClearRegion(); });
}

// To be called once the history has taken the new frame, since both ways on from here read it from
// there. Live, the whole window follows; held, the frame shown stays and just its place and the
// count can change.
void InspectorWindow::FrameKept() {
    if (!paused_) {
        // The widgets changed here are marked for painting; the repaint queued below has this
        // window as its context, so Qt drops it if the window is deleted first.
        Refresh();
        // Drawn in the round that took the frame, once the main window has
        // drawn it, all that Refresh() marked in one cycle: left to Qt, the
        // window's update would come on a timer of its own, a wake-up more a
        // frame. (The picture's part in sight marks the cycle; the rest
        // marked is painted with it.)
        QMetaObject::invokeMethod(
            this,
            [this] { repaint(View->visibleRegion().translated(View->mapTo(this, QPoint(0, 0)))); },
            Qt::QueuedConnection);
        return;
    }
    // Held on its frame: only the place and the count move on, and only
    // while the user is at the window. Left paused behind another, it draws
    // nothing while frames come; they catch up when the user comes back.
    behind_ = true;
    if (isActiveWindow() || underMouse()) CatchUp();
}

// Does the part of Refresh() that new frames change for a held window: slider range, slider place
// and count. behind_ is set by FrameKept() alone, so past the first line the history holds at
// least one frame.
void InspectorWindow::CatchUp() {
    if (!behind_) return;
    behind_ = false;
    const QSignalBlocker quiet(Slider);
    Slider->setMaximum(static_cast<int>(history_.Size()) - 1);
    // The held frame's index falls as older frames are dropped: at 40 when paused, it is at 37
    // after three have gone. The maximum is set first because the slider cuts a value down to it.
    if (std::optional<std::size_t> at = history_.IndexOf(shownNumber_))
        Slider->setValue(static_cast<int>(*at));
    Say(NewSince, QString("%1 new since").arg(history_.KeptSoFar() - keptAtPause_));
}

void InspectorWindow::SetPaused(bool paused) {
    // Without a frame there is nothing to hold and Newest() has nothing to give, so the request to
    // pause is turned into staying live.
    if (paused && history_.Empty()) paused = false;
    paused_ = paused;
    if (paused) {
        shownNumber_ = history_.Newest().Number;
        // The starting point of the count of new frames: paused at 500 kept so far, the label
        // reads "12 new since" once 512 have been kept.
        keptAtPause_ = history_.KeptSoFar();
    }
    Refresh();
}

// Holds the window on the frame at that index, 0 being the oldest, and so leaves live mode. An
// index past the end is cut to the newest frame.
void InspectorWindow::ShowIndex(std::size_t index) {
    if (history_.Empty()) return;
    index = std::min(index, history_.Size() - 1);
    // Set just on the way out of live mode. Moving on to another frame while paused keeps the old
    // starting point, so the count still tells how many frames came since the window left live.
    if (!paused_) keptAtPause_ = history_.KeptSoFar();
    paused_ = true;
    shownNumber_ = history_.At(index).Number;
    Refresh();
}

// Moves by that many frames, backwards when negative, and pauses if the window was live. From live
// the newest frame is the start: with 100 kept, Step(-1) goes from index 99 to 98.
void InspectorWindow::Step(long long frames) {
    if (history_.Empty()) return;
    // Signed, so that a step past the oldest goes below zero and is then clamped: from index 3,
    // ten back gives -7 and ends at 0. Unsigned arithmetic would wrap to a huge index instead.
    const long long last = static_cast<long long>(history_.Size()) - 1;
    long long at = last;
    if (paused_)
        if (std::optional<std::size_t> index = history_.IndexOf(shownNumber_))
            at = static_cast<long long>(*index);
    // Held at either end: only End goes back to live.
    const long long to = std::clamp(at + frames, 0LL, last);
    ShowIndex(static_cast<std::size_t>(to));
}

// The one place that decides which frame is shown; null means the history is empty. The result
// points at a frame in the history, and the methods here ask for it anew on each call and do not
// store it.
const KeptFrame* InspectorWindow::ShownFrame() const {
    if (history_.Empty()) return nullptr;
    if (!paused_) return &history_.Newest();
    // A frame dropped while held on: the oldest stands for it.
    const std::optional<std::size_t> index = history_.IndexOf(shownNumber_);
    return &history_.At(index.value_or(0));
}

// Brings the whole window in line with the state. The order matters: the statistics come first,
// the range may be taken from them, and picture, legend and histogram are then drawn with that
// range.
void InspectorWindow::Refresh() {
    // The slider and the count are brought up to date below, so CatchUp() has nothing left to do.
    behind_ = false;
    const KeptFrame* frame = ShownFrame();
    PauseAction->setChecked(paused_);
    PauseButton->setText(paused_ ? "&Go Live" : "Pa&use");
    {
        // With signals on, moving the slider while held would call ShowIndex(), and that would
        // call Refresh() again from within itself.
        const QSignalBlocker quiet(Slider);
        Slider->setMaximum(std::max<int>(static_cast<int>(history_.Size()) - 1, 0));
        // The maximum has to be raised first: with it still at 98, a value of 99 would be cut to
        // 98. IndexOf() can be dereferenced unchecked because the frame was just taken from the
        // history.
        if (frame) Slider->setValue(static_cast<int>(*history_.IndexOf(frame->Number)));
    }
    Say(NewSince,
        paused_ ? QString("%1 new since").arg(history_.KeptSoFar() - keptAtPause_) : "Live");
    if (!frame) {
        Say(FrameInfo, "No frame yet");
        frameStats_ = PixelStats{};
        ShowFigures();
        return;
    }
    frameStats_ = StatsOf(frame->Pixels);
    // For a frame with values from 30 to 200, AsSent draws 0 to 255, Stretch draws 30 to 200 and
    // Fixed draws fixedRange_ whatever the frame holds. A frame of a single value makes Low equal
    // to High under Stretch.
    switch (contrast_) {
    case ContrastMode::AsSent:
        shownRange_ = DisplayRange{0, 255};
        break;
    case ContrastMode::Stretch:
        shownRange_ = DisplayRange{frameStats_.Min, frameStats_.Max};
        break;
    case ContrastMode::Fixed:
        shownRange_ = fixedRange_;
        break;
    }
    {
        // The boxes say the range drawn, whichever mode draws it. Set only
        // when it is another: a box set to its own value draws itself again.
        const QSignalBlocker quietLow(Low), quietHigh(High);
        // Were the signals let through, Typed() would take this for the user's input and switch to
        // Fixed, and a stretched view would lock itself to the range of one frame.
        if (Low->value() != shownRange_.Low) Low->setValue(shownRange_.Low);
        if (High->value() != shownRange_.High) High->setValue(shownRange_.High);
    }
    View->Show(frame->Pixels, MakeColourTable(palette_, shownRange_));
    Legend->Show(palette_, shownRange_);
    Histogram->Show(frameStats_, shownRange_);
    const QString when = QDateTime::fromMSecsSinceEpoch(frame->WallMs).toString("HH:mm:ss.zzz");
    const QString period =
        frame->Period
            ? QString::fromStdString(PeriodText(static_cast<float>(*frame->Period),
                                                QLocale::system().decimalPoint().toStdString())) +
                  " s"
            : QString("none before it");
    Say(FrameInfo, QString("Frame %1, ended %2, period %3").arg(frame->Number).arg(when, period));
    // Renamed only by what the user does, never by a frame coming: a
    // reader reads a renamed object again.
    const QString shownAs = contrast_ == ContrastMode::Stretch && !paused_
                                ? QString("%1 stretched to each frame").arg(Name(palette_))
                                : QString("%1 from %2 to %3")
                                      .arg(Name(palette_))
                                      .arg(shownRange_.Low)
                                      .arg(shownRange_.High);
    // Under live Stretch the range changes with the frames, so the name leaves its numbers out;
    // once paused the range stands still and they are given.
    const QString name = QString("Inspected picture: %1 at %2x, %3")
                             .arg(paused_ ? QString("frame %1").arg(frame->Number) : "live")
                             .arg(View->Zoom())
                             .arg(shownAs);
    if (View->accessibleName() != name) View->setAccessibleName(name);
    Legend->setAccessibleName("Legend: " + Legend->accessibleDescription());
    ShowFigures();
    ShowProfile();
    // A new frame changes the value under a mouse or cursor that has not moved, so the readout is
    // made again. The mouse's pixel goes before the cursor's.
    if (hovered_ || View->CursorPixel())
        ShowReadout(hovered_ ? hovered_ : View->CursorPixel(), !hovered_);
}

// Depends on Refresh() for frameStats_ and shownRange_, but takes the region's figures from the
// shown frame itself. That lets a drag of the region call it without a full refresh.
void InspectorWindow::ShowFigures() {
    if (!ShownFrame()) return Say(Figures, "No figures yet");
    QString text = FiguresText("Frame", frameStats_);
    if (std::optional<PixelRegion> region = View->Region()) {
        series_.Update(history_, *region);
        RegionPlot->Show(series_.Points());
        // Both results are dereferenced below, so the series must hold at least one point. The
        // return at the top has already left when no frame is kept.
        const auto [least, most] = std::minmax_element(
            series_.Points().begin(), series_.Points().end(),
            [](const RegionPoint& a, const RegionPoint& b) { return a.Mean < b.Mean; });
        RegionPlot->setAccessibleDescription(QString("Mean from %1 to %2 over %3 kept frames")
                                                 .arg(Decimal(least->Mean), Decimal(most->Mean))
                                                 .arg(series_.Points().size()));
        const PixelStats stats = StatsOf(ShownFrame()->Pixels, *region);
        // The place is given by the region's last column and row, hence the - 1: a region at
        // column 10 that is 5 wide passes 10 + 5 - 1 = 14, which is still inside it.
        text += "\n" + FiguresText(QString("Region of %1 x %2 from column %3, row %4")
                                       .arg(region->Cols)
                                       .arg(region->Rows)
                                       .arg(SentColumn(region->Col + region->Cols - 1))
                                       .arg(SentRow(region->Row + region->Rows - 1)),
                                   stats);
    }
    if (!View->Region()) {
        RegionPlot->Show({});
        RegionPlot->setAccessibleDescription("Drag a region to plot it over the kept frames");
    }
    Say(Figures, text);
    Histogram->setAccessibleName(QString("Histogram: values %1 to %2, range marked %3 to %4")
                                     .arg(frameStats_.Min)
                                     .arg(frameStats_.Max)
                                     .arg(shownRange_.Low)
                                     .arg(shownRange_.High));
}

// Writes two texts: the label tells the pixel passed, whether from mouse or cursor, while View's
// description for a screen reader tells the cursor's pixel. The flag just chooses the wording of
// the label; without a pixel or frame the label shows the prompt.
void InspectorWindow::ShowReadout(std::optional<FramePixel> pixel, bool cursor) {
    const KeptFrame* frame = ShownFrame();
    if (!View->CursorPixel() || !frame)
        View->setAccessibleDescription("Press an arrow key for the cursor's value");
    if (!pixel || !frame)
        return Say(Readout, "Point at the picture, or focus it and press an arrow key, to read "
                            "a pixel");
    // Pixels lie row after row: with 96 columns, row 2, column 5 is at 2 * 96 + 5 = 197.
    const int value = frame->Pixels[pixel->Row * FrameWidth + pixel->Col];
    Say(Readout, QString("%1 %2, row %3: %4")
                     .arg(cursor ? "Cursor at column" : "Column")
                     .arg(SentColumn(pixel->Col))
                     .arg(SentRow(pixel->Row))
                     .arg(value));
    // What a reader reads of the focused picture: the cursor's value.
    if (const std::optional<FramePixel> at = View->CursorPixel())
        View->setAccessibleDescription(QString("Cursor at column %1, row %2: %3")
                                           .arg(SentColumn(at->Col))
                                           .arg(SentRow(at->Row))
                                           .arg(frame->Pixels[at->Row * FrameWidth + at->Col]));
}

// Zooming without a mouse position still needs a point that stays put: the cursor's pixel if there
// is one, else the pixel under the mouse, else the middle of the part in sight.
void InspectorWindow::SetZoom(int zoom) {
    const QWidget* sight = Scroll->viewport();
    const std::optional<FramePixel> about = View->CursorPixel() ? View->CursorPixel() : hovered_;
    const QPointF middle = View->mapFrom(sight, QPointF(sight->width(), sight->height()) / 2);
    ZoomAbout(zoom, about ? View->SquareOf(*about).center() : middle);
}

// The point is in View's coordinates at the old zoom. It keeps its place in the viewport, as far
// as the scroll bars' ranges allow.
void InspectorWindow::ZoomAbout(int zoom, QPointF at) {
    // A factor chosen by hand ends fitting; otherwise the next resize of the viewport would undo
    // it.
    fit_ = false;
    // Has to be worked out before SetZoom(), since the mapping from View to the viewport no longer
    // fits the old point once the picture has changed size.
    const QPointF inSight = View->mapTo(Scroll->viewport(), at);
    const double from = View->Zoom();
    View->SetZoom(zoom);
    // A point 300 from the picture's edge at side 4 lies at 375 at side 5; to stay 100 from the
    // viewport's edge, the bar has to stand at 275. The zoom is read back from View, so the sum
    // uses the factor in force and not the one asked for.
    Scroll->horizontalScrollBar()->setValue(KeptScroll(inSight.x(), at.x(), from, View->Zoom()));
    Scroll->verticalScrollBar()->setValue(KeptScroll(inSight.y(), at.y(), from, View->Zoom()));
    // The mouse has not moved, but another pixel may be under it now.
    const bool pointed = hovered_.has_value();
    if (pointed) hovered_ = View->PixelAt(View->mapFrom(Scroll->viewport(), inSight));
    Refresh();
    // With the mouse now off the picture and no cursor set, Refresh() leaves the readout alone,
    // and it would still tell the old pixel. This puts the prompt or the cursor's value there.
    if (pointed && !hovered_) ShowReadout(View->CursorPixel(), true);
}

void InspectorWindow::ShowProfile() {
    const KeptFrame* frame = ShownFrame();
    const std::optional<FramePixel> cursor = View->CursorPixel();
    if (!frame || !cursor) {
        Profile->Clear();
        Profile->setAccessibleDescription("Put the cursor on a pixel for its line");
        return;
    }
    const bool down = ProfileDown->isChecked();
    std::vector<std::uint8_t> values =
        ProfileOf(frame->Pixels, *cursor, down, View->CurrentOrientation());
    // Both point into values, so they are read before the vector is moved into Profile at the end.
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    Profile->setAccessibleDescription(
        QString("Values %1 to %2 along %3 %4")
            .arg(*least)
            .arg(*most)
            .arg(down ? "column" : "row")
            .arg(down ? SentColumn(cursor->Col) : SentRow(cursor->Row)));
    // The marker must count the way the values run. Along a row they follow the screen, so
    // mirrored, column 10 of 96 is marked at 95 - 10 = 85; down a column the mirroring changes
    // nothing and the row serves as it is.
    const int at = down ? cursor->Row : View->ScreenColumn(cursor->Col);
    Profile->Show(std::move(values), at);
}

void InspectorWindow::Typed() {
    // Read before the boxes are put back, so that the note can name the values typed. With 50 to
    // 100 shown, a Low of 120 returns to 50 and the note tells of 120 above 100.
    const int low = Low->value(), high = High->value();
    if (low > high) {
        // Not swapped behind the user's back: the range shown stays, and says why.
        {
            const QSignalBlocker quietLow(Low), quietHigh(High);
            Low->setValue(shownRange_.Low);
            High->setValue(shownRange_.High);
        }
        Say(RangeNote,
            QString("Low %1 is above High %2: give a Low at most the High").arg(low).arg(high));
        return;
    }
    // The boxes are limited to 0..255, so the casts lose nothing. As the boxes show the range
    // drawn in any mode, changing one end under Stretch fixes the other at the value on show.
    SetFixedRange(DisplayRange{static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)});
}

// fit_ stays on after this, so later resizes of the viewport fit the picture again until
// ZoomAbout() turns it off.
void InspectorWindow::FitToWindow() {
    fit_ = true;
    ApplyFit();
}

// Sets View's zoom directly, because ZoomAbout() would clear fit_. Most steps of a resize leave
// the whole-number factor as it is, and the early return spares those a full refresh.
void InspectorWindow::ApplyFit() {
    const int zoom = View->FitZoom(Scroll->viewport()->size());
    if (zoom == View->Zoom()) return;
    View->SetZoom(zoom);
    Refresh();
}

bool InspectorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Scroll->viewport() && event->type() == QEvent::Resize && fit_) ApplyFit();
    // Before the user can move the slider, its place is brought up to date.
    if (watched == this &&
        (event->type() == QEvent::Enter || event->type() == QEvent::WindowActivate))
        CatchUp();
    // The base class lets the event through, so watching takes nothing away from the viewport or
    // the window.
    return QWidget::eventFilter(watched, event);
}

void InspectorWindow::SetPalette(PaletteKind kind) {
    palette_ = kind;
    // Needed when the call comes from Apply() and not from the menu. The group is exclusive, so
    // the palette checked before loses its mark.
    PaletteActions[kind]->setChecked(true);
    Refresh();
}

void InspectorWindow::SetContrast(ContrastMode mode) {
    contrast_ = mode;
    ContrastActions[mode]->setChecked(true);
    Refresh();
}

// Stores the range before switching to Fixed, since the Refresh() inside SetContrast() reads
// fixedRange_. It also clears the note left by a range Typed() turned down.
void InspectorWindow::SetFixedRange(DisplayRange range) {
    fixedRange_ = range;
    Say(RangeNote, "");
    {
        // The boxes change one after the other, and in between they can contradict each other:
        // going from 0..50 to 100..200, Low would be 100 with High still 50, and Typed() would
        // refuse it.
        const QSignalBlocker quietLow(Low), quietHigh(High);
        Low->setValue(range.Low);
        High->setValue(range.High);
    }
    SetContrast(ContrastMode::Fixed);
}

// PNG saves View's picture, with palette, range and orientation in it; PGM and CSV save the
// frame's own bytes, which none of these touch.
void InspectorWindow::Save(const QString& what, const QString& suffix, const QString& filter) {
    const KeptFrame* frame = ShownFrame();
    if (!frame) return;
    // Named after the time of the frame and not the time of saving, so a frame held for a while
    // still offers its own time.
    const QString offered =
        QDir(PicturesFolder())
            .filePath(FrameFileName(QDateTime::fromMSecsSinceEpoch(frame->WallMs)) + "." + suffix);
    const QString title = "Save " + what;
    // AskPath, when set, answers in place of the file dialog. An empty path from either means that
    // nothing is saved and nothing is said.
    const QString path = AskPath ? AskPath(title, offered, filter)
                                 : QFileDialog::getSaveFileName(this, title, offered, filter);
    if (path.isEmpty()) return;
    // A PictureError thrown on the way skips the done note and goes out as Warned instead.
    try {
        if (suffix == "png")
            SavePictureAs(View->Picture(), path);
        else
            WriteFrameFile(suffix == "pgm" ? PgmOf(frame->Pixels) : CsvOf(frame->Pixels), path);
        ShowDone(this,
                 "Saved frame " + QString::number(frame->Number) + " as " + PrintablePath(path));
    } catch (const PictureError& e) {
        emit Warned(QString::fromStdString(e.what()));
    }
}

// Takes over what was remembered; a setting that is missing leaves the present one. Palette, range
// and contrast come before the zoom, as each setter refreshes the window with what is set by then.
void InspectorWindow::Apply(const RememberedInspector& settings) {
    const bool placed = settings.X && settings.Y;
    // screenAt() gives null when the remembered place is on no screen, for instance after a
    // monitor was unplugged; the window's present screen is used then.
    QScreen* on = placed ? QGuiApplication::screenAt({*settings.X, *settings.Y}) : nullptr;
    if (!on) on = screen();
    const QRect room = on->availableGeometry();
    // Not yet shown, it has no frame of its own: the main window's stands for it.
    const QWidget* main = parentWidget();
    const QSize decoration =
        main && main->isWindow() ? main->frameGeometry().size() - main->geometry().size() : QSize();
    // The remembered size is without title bar and borders, so their share is taken off the room
    // first: 1920 x 1040 with a decoration of 16 x 39 leaves at most 1904 x 1001.
    if (settings.Width && settings.Height)
        resize(QSize(*settings.Width, *settings.Height).boundedTo(room.size() - decoration));
    // A size alone too is kept on the screen from where the window was put.
    if (placed || (settings.Width && settings.Height))
        move(
            OnScreen(placed ? QPoint(*settings.X, *settings.Y) : pos(), size() + decoration, room));
    // trigger() flips the check and runs the slot, so it is called just when the setting differs;
    // otherwise it would switch the grid the wrong way.
    if (settings.Grid && *settings.Grid != GridAction->isChecked()) GridAction->trigger();
    if (settings.Mirrored && *settings.Mirrored != SmallOrientation->isChecked())
        SmallOrientation->trigger();
    if (settings.Palette) SetPalette(*settings.Palette);
    // Kept even when another mode is restored, so that choosing Fixed later brings the remembered
    // range back. It must be in place before SetContrast() below, which draws with it.
    fixedRange_ = DisplayRange{static_cast<std::uint8_t>(settings.Low.value_or(fixedRange_.Low)),
                               static_cast<std::uint8_t>(settings.High.value_or(fixedRange_.High))};
    {
        const QSignalBlocker quietLow(Low), quietHigh(High);
        Low->setValue(fixedRange_.Low);
        High->setValue(fixedRange_.High);
    }
    if (settings.Contrast) SetContrast(*settings.Contrast);
    // A zoom of 0 stands for fitting to the window, as Settings() writes it.
    if (settings.Zoom) *settings.Zoom == 0 ? FitToWindow() : SetZoom(*settings.Zoom);
}

// The counterpart of Apply(): pos() includes the window's frame and width() and height() do not,
// which matches the move() and resize() used there.
RememberedInspector InspectorWindow::Settings() const {
    RememberedInspector settings;
    settings.X = pos().x();
    settings.Y = pos().y();
    settings.Width = width();
    settings.Height = height();
    settings.Zoom = fit_ ? 0 : View->Zoom();
    settings.Palette = palette_;
    settings.Contrast = contrast_;
    // The fixed range and not the one drawn: under Stretch that belongs to a single frame and
    // would replace the range the user chose.
    settings.Low = fixedRange_.Low;
    settings.High = fixedRange_.High;
    settings.Grid = View->Grid();
    settings.Mirrored = View->CurrentOrientation() == Orientation::Small;
    return settings;
}

// The settings go out while the window still has its place and size; the deletion on close follows
// after the event.
void InspectorWindow::closeEvent(QCloseEvent* event) {
    emit Closing(Settings());
    QWidget::closeEvent(event);
}
