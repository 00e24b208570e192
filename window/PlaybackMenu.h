#pragma once
// The controls of a recording that plays: pause, a frame on or back, from
// the start, looping, the speed; in the context menu and on the window's keys while one plays.

#include <QMenu>

#include <array>

class QAction;
class QActionGroup;
class QLabel;
class QSlider;
class QWidget;
class RecordingPlayer;

class PlaybackMenu : public QMenu {
    Q_OBJECT
  public:
    /// The seek bar's steps over the recording's length.
    static constexpr int SeekSteps = 1000;
    /// The speeds offered, slowest first; the last is as fast as it goes (0).
    static constexpr std::array<double, 5> Speeds{0.5, 1, 2, 4, 0};

    /// The keys work anywhere in window, while a recording plays.
    explicit PlaybackMenu(QWidget* window);

    /// Controls player from now on; none: the menu is hidden and its keys do nothing.
    void Control(RecordingPlayer* player);

    QAction* Pause;   ///< Space: pauses and plays on (checked while paused)
    QAction* Back;    ///< Left: the frame before
    QAction* Forward; ///< Right: the next frame
    QAction* Restart; ///< Home: from the start again (Space too, at the end)
    QAction* Loop;    ///< L: starts again at the end (checked while it does)
    QAction* Slower;  ///< [: the next speed down
    QAction* Faster;  ///< ]: the next speed up
    std::array<QAction*, Speeds.size()> SpeedItems;
    QSlider* SeekBar; ///< the place in the recording: moved, it seeks there
    QLabel* SeekTime; ///< the place and the length, as the title words them

  private:
    /// The menu's checks from the player's state.
    void ShowState();
    void StepSpeed(int by);

    RecordingPlayer* player_ = nullptr;
    QActionGroup* speedGroup_;
};
