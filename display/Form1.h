#pragma once
// The viewer's only window: the two picture views, the period caption and
// value, and the serial port, with the handlers that tie them together.

#include "display/FrameSaver.h"
#include "display/PeriodLabel.h"
#include "display/PictureActions.h"
#include "display/PictureView.h"
#include "reception/Decoder.h"
#include "reception/LineRecorder.h"
#include "reception/SerialLink.h"
#include "reception/SerialPort.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

class Form1 : public QWidget {
    Q_OBJECT
  public:
    /// Builds the window and runs its load handler, which opens portPath.
    /// Throws SerialError when the port cannot be opened; no window exists then.
    /// When the line goes away later, the window keeps its picture and says
    /// on standard error, naming portPath as given, that it waits for the
    /// port and when it is back.
    explicit Form1(const std::string& portPath, QWidget* parent = nullptr);

    // The controls, in tab order; fixed in place whatever the window's size.
    PictureView* Picture1;
    PictureView* Picture2;
    PeriodLabel* Label1;
    QLabel* Label2;
    SerialPort MSComm1;

    DecoderState Decoder; ///< the frame stream decoder's state, for the whole run
    DecoderOutputs
        Outputs; ///< the period label, the renderer and the clock, as the decoder sees them

    /// Save, Save As and Copy of the picture on screen.
    PictureActions* Actions;

    /// Appends every byte read from the port from now on to recorder, also
    /// after the port was opened afresh. Nothing is recorded without one.
    void RecordLine(std::unique_ptr<LineRecorder> recorder);
    /// Writes every frame drawn from now on as a numbered picture of the
    /// small view into saver's folder. No frame is saved without one.
    void SaveFrames(std::unique_ptr<FrameSaver> saver);

  signals:
    /// An error escaped a handler while running (say a bitmap too small to
    /// draw into); the program should show it and end.
    void Failed(const QString& message);
    /// Something the user asked for failed (saving a picture, recording the
    /// line, saving the frames) while viewing goes on. The window has said
    /// so already, on stderr and in a message box that does not wait.
    void Warned(const QString& message);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Load(const std::string& portPath);
    void MSComm1_OnComm(int commEvent);
    void Form_Unload();
    void RenderFrame();
    void CatchUpBitmaps();
    void Warn(const QString& message);

    std::string portPath_; ///< as the user named it, for what we say about it
    QImage windowPicture_;
    std::string periodText_;  ///< the newest period of the read being handled
    FrameBufType shownFrame_; ///< the frame on screen
    /// The frame on screen was painted straight into the window, and the
    /// views' bitmaps are drawn from it only when someone needs them.
    bool bitmapsBehind_ = false;
    std::unique_ptr<LineRecorder> recorder_;
    ReadObserver recordRead_; ///< empty while nothing is recorded
    std::unique_ptr<FrameSaver> frameSaver_;
};
