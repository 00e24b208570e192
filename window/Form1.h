#pragma once
// The viewer's only window: the two picture views, the period caption and
// value, and the serial port, wired to the session that reads it.

#include "core/system/SteadyClock.h"
#include "line/LineSession.h"
#include "line/port/SerialPort.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class ExportDialog;
class FramePresenter;
class InspectorWindow;
class FrameSaver;
struct LineStateWords;
class LineStatePanel;
class LineBytesWindow;
class LineRecording;
class LineWindow;
class PictureActions;
class PictureView;
class PlaybackMenu;
class RecordingPlayer;
class RecentRecordingsMenu;
class SpeedSearch;
class PortChoice;
class PortMenu;
class QAction;
class QLabel;
class QMenu;
class Taps;

class Form1 : public QWidget {
    Q_OBJECT
    /// Made first: the port below is its own.
    LineSession* session_;

  public:
    /// Seconds on the clock the period is measured on.
    using Clock = std::function<double()>;

    /// Builds the window, each control, menu, action and window of its own
    /// named (QObject::objectName) as its member below, and the Line window
    /// "LineWindow"; then runs its load handler, which opens portPath at
    /// baud; an empty portPath opens none, and the window says it has no
    /// port. Throws SerialError when the port cannot be opened; no window
    /// exists then. When the line goes away later, the window keeps its
    /// picture and says on standard error, naming the port as given, that it
    /// waits for the port and when it is back.
    explicit Form1(const std::string& portPath, Clock clock = SteadySeconds, int baud = 115200,
                   QWidget* parent = nullptr);
    ~Form1() override;

    // The controls, in tab order; fixed in place whatever the window's size.
    PictureView* Picture1;
    PictureView* Picture2;
    QLabel* Label1;
    QLabel* Label2;
    /// The serial port, the session's (a port served over the network is
    /// the session's Network()).
    SerialPort& MSComm1;

    /// The session's journey behind the window: its source, decoder,
    /// counters, history (read by the inspectors) and recorder.
    LineSession& Session() const { return *session_; }

    /// The context menu, anywhere in the window: Save, Save As and Copy of
    /// the picture, the Port menu, Line... for the line's figures, and Quit.
    QMenu* ContextMenu;
    PictureActions* Actions;
    PortMenu* Ports;
    PortChoice* Choice;  ///< takes the port or speed chosen in Ports
    QAction* LineAction; ///< Line...: opens the Line window (a LineWindow)
    /// Start Recording... and Stop Recording, and the mark while recording.
    LineRecording* Recorder;
    /// Line Bytes...: opens BytesWindow.
    QAction* BytesAction;
    /// The line's last bytes in hex.
    LineBytesWindow* BytesWindow;
    /// Speed -> Find Speed, and the panel's Find Speed.
    SpeedSearch* SpeedFinder;
    QAction* ExportAction; ///< Export...: opens Exporter
    /// Writes frames of the session's History to a GIF, PNGs or a CSV.
    ExportDialog* Exporter;
    /// Opens the context menu from the keyboard: Shift+F10 or the Menu key.
    QAction* MenuKey;
    /// Inspect... (Ctrl+I), or a double-click on either picture: opens
    /// another inspector over the session's History.
    QAction* InspectAction;
    /// Opens an inspector over the session's History, showing its newest frame.
    InspectorWindow* OpenInspector();
    /// Quit (Ctrl+Q): closes the window, as its close button does.
    QAction* QuitAction;
    /// Open Recording...: asks for a recording and plays it.
    QAction* OpenRecordingAction;
    /// Pause, step and speed of the recording that plays; shown only then.
    PlaybackMenu* Playback;
    /// Recent Recordings: the ones last played, to play again.
    RecentRecordingsMenu* Recent;

    /// Says in the window what the line does while it brings no pictures.
    LineStatePanel* StatePanel;

    /// Writes every frame drawn from now on as a numbered picture of the
    /// small view into saver's folder. No frame is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

    /// What the line does, in words naming the port; empty while pictures come.
    QString LineState() const;

  signals:
    /// A frame is on screen, with its period; said inside the receive
    /// handler, before it goes on with the read.
    void FrameShown();
    /// A frame ended and is the newest in the session's History; said before it is drawn.
    void FrameKept();
    /// An error escaped a handler while running (say a bitmap too small to
    /// draw into); the program should show it and end.
    void FatalError(const QString& message);
    /// Something the user asked for failed (saving a picture, recording the
    /// line, saving the frames, opening another port) while viewing goes
    /// on. The window has said so already, on stderr and in a message box
    /// that does not wait.
    void Warned(const QString& message);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    /// The window's definition: title, icon, size, the controls' places and tab order.
    void PlaceControls();
    /// The context menu from its parts, and the key that opens it.
    void BuildContextMenu();
    void Form_Load(const std::string& portPath, int baud);
    void Form_Unload();
    /// Asks for a recording and plays it.
    void ChooseRecording();
    /// Plays the recording at path and remembers it among the recent ones.
    void PlayChosenRecording(const std::string& path);
    /// The Playback menu and the title follow player, or none.
    void FollowPlayer(RecordingPlayer* player);
    void Warn(const QString& message);
    /// Says message, in a box over window (this one, the Export dialog, an inspector).
    void WarnOver(QWidget* window, const QString& message);
    void ShowLineState();
    /// The line's state in words for the title, the panel and the Line
    /// window, naming the line by name (its ShortLineName).
    LineStateWords LineWords(const QString& name) const;
    /// The line's name in the title and the panel: a port's, or HOST:PORT.
    QString ShortLineName() const;

    mutable std::string shortNameOf_; ///< the line whose short name shortName_ is
    mutable QString shortName_;
    QImage windowPicture_;
    FramePresenter* presenter_;
    Taps* taps_;
    LineWindow* lineWindow_;  ///< Line...: the line's figures
    std::string otherReader_; ///< another program seen reading the line while no pictures come
    /// The verdict at which it was last looked for (a LineWatch::State);
    /// -1 while pictures come.
    int readerLookedFor_ = -1;
};
