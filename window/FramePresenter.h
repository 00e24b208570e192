#pragma once
// The shown frame and its period on their way to the window: the frame
// drawn into both views' bitmaps, the period into its label, and all of it
// painted and on screen in one paint cycle of the window before the caller
// goes on.

#include "core/decode/FrameBuf.h"
#include "window/PictureView.h"

#include <QLabel>
#include <QObject>

#include <string>

class FramePresenter : public QObject {
    Q_OBJECT
  public:
    /// picture1 shows the frame at its own size, picture2 enlarged; all
    /// three are widgets of the same window.
    FramePresenter(PictureView* picture1, PictureView* picture2, QLabel* period,
                   QObject* parent = nullptr);

    /// Holds text as the newest period. The label cannot be seen before the
    /// read being handled is done, so only the last period of a read needs
    /// showing: it goes up with the next frame, or at ReadDone.
    void SetPeriod(const std::string& text);

    /// Draws frame into both views' bitmaps (see RenderFrame), puts a period
    /// held since the last frame into the label, and repaints the pictures
    /// and the label together, so that all of it is on screen on return;
    /// then says FrameShown. Throws std::runtime_error naming the view when
    /// a bitmap is too small for the frame; nothing is drawn then.
    void ShowFrame(const FrameBufType& frame);

    /// The read is handled: a period that came after its last frame goes
    /// into the label, painted when the window next paints.
    void ReadDone();

  signals:
    /// A frame is on screen, and the bitmaps hold it for whoever keeps it.
    void FrameShown();

  private:
    /// Puts the period held into the label; false when none was held.
    bool PutUpPeriod();

    PictureView* picture1_;
    PictureView* picture2_;
    QLabel* period_;
    std::string periodText_; ///< empty when the label shows the newest period
};
