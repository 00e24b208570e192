#pragma once
// The viewer's only window: the two picture views, the period caption and
// value, and the serial port, with the handlers that tie them together.

#include "core/decode/Decoder.h"
#include "core/frames/FrameHistory.h"
#include "core/line/LineStats.h"
#include "core/system/SteadyClock.h"
#include "line/port/SerialPort.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

class ExportDialog;
class FramePresenter;
class InspectorWindow;
class LineReceiver;
class FrameSaver;
class LineRecorder;
struct LineStateWords;
class LineStatePanel;
class LineWatch;
class LineWindow;
class PictureActions;
class PictureView;
class PlaybackMenu;
class RecordingPlayer;
class PortChoice;
class PortMenu;
class QAction;
class QLabel;
class QMenu;
class Taps;

class Form1 : public QWidget {
    Q_OBJECT
  public:
    /// Seconds on the clock the period is measured on.
    using Clock = std::function<double()>;

    /// Builds the window and runs its load handler, which opens portPath at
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
    SerialPort MSComm1;

    DecoderState Decoder; ///< the frame stream decoder's state, for the whole run
    LineStats Stats;      ///< what the line in use has delivered since it was taken
    /// Every frame that ended, drawn or not, with its times; read by the inspectors.
    FrameHistory History;

    /// The context menu, anywhere in the window: Save, Save As and Copy of
    /// the picture, the Port menu, Line... for the line's figures, and Quit.
    QMenu* ContextMenu;
    PictureActions* Actions;
    PortMenu* Ports;
    PortChoice* Choice;  ///< takes the port or speed chosen in Ports
    QAction* LineAction; ///< Line...: opens FiguresWindow
    LineWindow* FiguresWindow;
    QAction* ExportAction; ///< Export...: opens Exporter
    /// Writes frames of History to a GIF, PNGs or a CSV.
    ExportDialog* Exporter;
    /// Opens the context menu from the keyboard: Shift+F10 or the Menu key.
    QAction* MenuKey;
    /// Inspect... (Ctrl+I), or a double-click on either picture: opens
    /// another inspector over History.
    QAction* InspectAction;
    /// Opens an inspector over History, showing its newest frame.
    InspectorWindow* OpenInspector();
    /// Quit (Ctrl+Q): closes the window, as its close button does.
    QAction* QuitAction;
    /// Open Recording...: asks for a recording and plays it.
    QAction* OpenRecordingAction;
    /// Pause, step and speed of the recording that plays; shown only then.
    PlaybackMenu* Playback;

    /// Whether the open line brings pictures.
    LineWatch* Arrivals;
    /// Says in the window what the line does while it brings no pictures.
    LineStatePanel* StatePanel;

    /// Appends every byte read from the port from now on to recorder, also
    /// after the port was opened afresh. Nothing is recorded without one.
    void RecordLine(std::unique_ptr<LineRecorder> recorder);
    /// Writes every frame drawn from now on as a numbered picture of the
    /// small view into saver's folder. No frame is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

    /// Plays the recording at path through the decoder and the window, as
    /// if its line came again, with its own times; a port in use is let go
    /// (choosing one in Ports takes the line back). Throws
    /// std::runtime_error with a sentence when it cannot be played; then
    /// all stays as it was.
    void PlayRecording(const std::string& path);
    /// Stops the recording that plays, if any; the picture stays.
    void StopPlaying();
    /// The recording that plays; none while live.
    RecordingPlayer* Player() const { return player_.get(); }

    /// When a line is let go for another, and when the window unloads, that
    /// line's figures go to standard error (--stats); off unless set.
    bool ReportStats = false;

    /// What the line does, in words naming the port; empty while pictures come.
    QString LineState() const;

  signals:
    /// A frame is on screen, with its period; said inside the receive
    /// handler, before it goes on with the read.
    void FrameShown();
    /// A frame ended and is the newest in History; said before it is drawn.
    void FrameKept();
    /// An error escaped a handler while running (say a bitmap too small to
    /// draw into); the program should show it and end.
    void Failed(const QString& message);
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
    /// The port's receive notification: bytes are waiting.
    void MSComm1_OnComm();
    void LineDropped();
    void LineBack();
    void Form_Unload();
    /// A piece of the recording that plays, taken as a read of the line.
    void PlayedRead(std::span<const std::uint8_t> bytes);
    /// Asks for a recording and plays it.
    void ChooseRecording();
    /// What the line path at baud brought, for --stats: each line at the end of its use.
    std::string StatsReport(const std::string& path, int baud) const;
    void Warn(const QString& message);
    void ShowLineState();
    /// Keeps the frame FrameBuf holds as it ends, with its times, into History.
    void KeepFrame(std::uint64_t pixels);
    /// The line's state in words for the title, the panel and the Line window.
    LineStateWords LineWords() const;

    QImage windowPicture_;
    FramePresenter* presenter_;
    Taps* taps_;
    LineReceiver* receiver_; ///< reads the port for the decoder and paces its watch
    std::unique_ptr<RecordingPlayer> player_;
    DecoderOutputs
        outputs_; ///< the presenter, the clock and the counters, as the decoder sees them
    /// The start before the open frame's, on the decoder's clock: its period's other end.
    std::optional<double> previousStart_;
    /// The recording's time of the last played frame kept into History.
    std::optional<double> playedUpTo_;
    std::string otherReader_; ///< another program seen reading the line while no pictures come
    /// The verdict at which it was last looked for (a LineWatch::State);
    /// -1 while pictures come.
    int readerLookedFor_ = -1;
};
