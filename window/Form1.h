#pragma once
// The viewer's only window: the two picture views, the period caption and
// value, and the serial port, with the handlers that tie them together.

#include "window/FramePresenter.h"
#include "window/FrameSaver.h"
#include "window/LineControl.h"
#include "window/PictureActions.h"
#include "window/PictureView.h"
#include "window/Taps.h"
#include "core/Decoder.h"
#include "core/SteadyClock.h"
#include "serial/LineRecorder.h"
#include "serial/SerialPort.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class Form1 : public QWidget {
    Q_OBJECT
  public:
    /// Seconds on the clock the period is measured on.
    using Clock = std::function<double()>;

    /// Builds the window and runs its load handler, which opens portPath at
    /// baud. Throws SerialError when the port cannot be opened; no window
    /// exists then. When the line goes away later, the window keeps its
    /// picture and says on standard error, naming the port as given, that it
    /// waits for the port and when it is back.
    explicit Form1(const std::string& portPath, Clock clock = SteadySeconds, int baud = 115200,
                   QWidget* parent = nullptr);

    // The controls, in tab order; fixed in place whatever the window's size.
    PictureView* Picture1;
    PictureView* Picture2;
    QLabel* Label1;
    QLabel* Label2;
    SerialPort MSComm1;

    DecoderState Decoder; ///< the frame stream decoder's state, for the whole run

    /// Save, Save As and Copy of the picture on screen.
    PictureActions* Actions;
    /// The port in use and another chosen, the title while no pictures
    /// come, the context menu and the line's figures.
    LineControl* Line;
    /// Opens the context menu from the keyboard: Shift+F10 or the Menu key.
    QAction* MenuKey;

    /// Appends every byte read from the port from now on to recorder, also
    /// after the port was opened afresh. Nothing is recorded without one.
    void RecordLine(std::unique_ptr<LineRecorder> recorder);
    /// Writes every frame drawn from now on as a numbered picture of the
    /// small view into saver's folder. No frame is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

  signals:
    /// A frame is on screen, with its period; said inside the receive
    /// handler, before it goes on with the read.
    void FrameShown();
    /// An error escaped a handler while running (say a bitmap too small to
    /// draw into); the program should show it and end.
    void Failed(const QString& message);
    /// Something the user asked for failed (saving a picture, recording the
    /// line, saving the frames) while viewing goes on. The window has said
    /// so already, on stderr and in a message box that does not wait.
    void Warned(const QString& message);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    /// The window's definition: title, icon, size, the controls' places and tab order.
    void PlaceControls();
    void Form_Load(const std::string& portPath, int baud);
    void MSComm1_OnComm(int commEvent);
    void Form_Unload();
    void Warn(const QString& message);

    QImage windowPicture_;
    FramePresenter* presenter_;
    Taps* taps_;
    DecoderOutputs outputs_; ///< the presenter and the clock, as the decoder sees them
};
