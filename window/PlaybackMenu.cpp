/*
 * Builds the playback menu and ties it to at most one player at a time. Commands go one way, from
 * an action or the seek bar to player_, and do nothing while it is null. State comes back the
 * other way: the player's Moved signal runs ShowState, which sets the checks, the slider and the
 * time text from what the player reports. Control switches players and also hides and disables the
 * menu when there is none.
 */
#include "window/PlaybackMenu.h"

#include "line/recording/RecordingPlayer.h"
#include "window/WindowTitle.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>

PlaybackMenu::PlaybackMenu(QWidget* window) : QMenu("Play&back", window) {
    // The seek bar first, where the eye lands when the menu opens.
    auto* seek = new QWidgetAction(this);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    SeekBar = new QSlider(Qt::Horizontal, bar);
    SeekBar->setObjectName("SeekBar");
    SeekBar->setRange(0, SeekSteps);
    SeekBar->setPageStep(SeekSteps / 20);
    SeekBar->setMinimumWidth(200);
    SeekBar->setAccessibleName("Place in the recording");
    // Only where it is let go (or a key moved it): each seek shows a frame.
    SeekBar->setTracking(false);
    SeekTime = new QLabel(bar);
    SeekTime->setObjectName("SeekTime");
    SeekTime->setTextFormat(Qt::PlainText);
    row->addWidget(SeekBar);
    row->addWidget(SeekTime);
    seek->setDefaultWidget(bar);
    addAction(seek);
    connect(SeekBar, &QSlider::valueChanged, this, [this](int value) {
        // The slider counts thousandths of the length: 250 in a recording of 120 seconds seeks to
        // 30.
        if (player_) player_->SeekTo(player_->Duration() * value / SeekSteps);
    });
    addSeparator();
    // An action that is only in a closed popup menu would not get its key, so each one is added to
    // the window as well.
    const auto key = [&](QAction* action, const QKeySequence& sequence) {
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    };
    Pause = addAction("&Pause");
    Pause->setCheckable(true);
    key(Pause, QKeySequence(Qt::Key_Space));
    Back = addAction("Frame &Back");
    key(Back, QKeySequence(Qt::Key_Left));
    Forward = addAction("Frame &Forward");
    key(Forward, QKeySequence(Qt::Key_Right));
    Restart = addAction("From the &Start");
    key(Restart, QKeySequence(Qt::Key_Home));
    Loop = addAction("&Loop");
    Loop->setCheckable(true);
    key(Loop, QKeySequence(Qt::Key_L));
    addSeparator();
    speedGroup_ = new QActionGroup(this);
    for (std::size_t i = 0; i < Speeds.size(); ++i) {
        const double speed = Speeds[i];
        SpeedItems[i] =
            addAction(speed == 0 ? QString("As Fast As It &Goes") : "&" + SpeedName(speed));
        SpeedItems[i]->setCheckable(true);
        speedGroup_->addAction(SpeedItems[i]);
        // triggered comes from the user's choice and not from setChecked, so ShowState can move
        // the check without setting the speed again.
        connect(SpeedItems[i], &QAction::triggered, this, [this, speed] {
            if (player_) player_->SetSpeed(speed);
        });
    }
    Slower = addAction("&Slower");
    key(Slower, QKeySequence(Qt::Key_BracketLeft));
    Faster = addAction("Fast&er");
    key(Faster, QKeySequence(Qt::Key_BracketRight));
    connect(Pause, &QAction::triggered, this, [this] {
        if (player_) player_->TogglePause();
    });
    connect(Back, &QAction::triggered, this, [this] {
        if (player_) player_->StepBack();
    });
    connect(Forward, &QAction::triggered, this, [this] {
        if (player_) player_->StepForward();
    });
    connect(Restart, &QAction::triggered, this, [this] {
        if (player_) player_->Restart();
    });
    // toggled also fires when ShowState changes the check, but it then hands the player the value
    // just read from it.
    connect(Loop, &QAction::toggled, this, [this](bool on) {
        if (player_) player_->SetLoop(on);
    });
    connect(Slower, &QAction::triggered, this, [this] { StepSpeed(-1); });
    connect(Faster, &QAction::triggered, this, [this] { StepSpeed(1); });
    // Last, because it disables the actions the menu holds at this moment; one added later would
    // stay enabled.
    Control(nullptr);
}

void PlaybackMenu::Control(RecordingPlayer* player) {
    player_ = player;
    menuAction()->setVisible(player != nullptr);
    // A disabled action does not answer its shortcut either, so this also turns off the keys added
    // to the window.
    for (QAction* action : actions())
        action->setEnabled(player != nullptr);
    if (player) connect(player, &RecordingPlayer::Moved, this, &PlaybackMenu::ShowState);
    ShowState();
}

void PlaybackMenu::ShowState() {
    if (!player_) return;
    Pause->setChecked(player_->Paused());
    const double duration = player_->Duration();
    const double place = std::min(player_->Position(), duration);
    // While the user drags the handle, playback must not pull it away.
    if (!SeekBar->isSliderDown()) {
        // Without the blocker, setValue would emit valueChanged and playback would seek on its own
        // progress. A place of 30 seconds in 120 gives 250; a length of zero would divide by zero,
        // so it shows 0.
        const QSignalBlocker quiet(SeekBar);
        SeekBar->setValue(duration > 0 ? static_cast<int>(place / duration * SeekSteps) : 0);
    }
    // Decided by the length for both times, so that they are worded alike.
    const bool hours = duration >= 3600;
    SeekTime->setText(PlaybackTime(place, hours) + " of " + PlaybackTime(duration, hours));
    Loop->setChecked(player_->Loops());
    for (std::size_t i = 0; i < Speeds.size(); ++i)
        SpeedItems[i]->setChecked(Speeds[i] == player_->Speed());
}

void PlaybackMenu::StepSpeed(int by) {
    if (!player_) return;
    const auto at = std::find(Speeds.begin(), Speeds.end(), player_->Speed());
    // A speed not in the list counts as index 1, normal speed. From 4 (index 3), a step up reaches
    // index 4, whose 0 means as fast as it goes; a further step is clamped and changes nothing.
    const int now = at == Speeds.end() ? 1 : static_cast<int>(at - Speeds.begin());
    const int next = std::clamp(now + by, 0, static_cast<int>(Speeds.size()) - 1);
    if (next != now) player_->SetSpeed(Speeds[next]);
}
