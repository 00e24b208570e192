#pragma once
// The inspector: a window of its own over one frame of the history, to
// zoom into, read values from, show in other contrast and colours, measure
// and keep. The main window is not changed by it; several may be open.

#include "core/frames/FrameHistory.h"
#include "core/frames/PixelStats.h"
#include "core/render/ContrastMode.h"
#include "core/render/Palette.h"
#include "core/settings/RememberedText.h"
#include "window/export/FrameExport.h"
#include "window/inspector/InspectorRegionPlot.h"
#include "window/inspector/InspectorView.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class InspectorHistogram;
class InspectorLegend;
class InspectorProfile;
class InspectorRegionPlot;
class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;

class InspectorWindow : public QWidget {
    Q_OBJECT
  public:
    /// Opens over the history (which outlives it), showing its newest frame.
    InspectorWindow(const FrameHistory& history, QWidget* parent);

    /// A frame was kept: shown at once when live; counted while paused, and
    /// drawn so only while the window is active or under the mouse.
    void FrameKept();

    bool Paused() const { return paused_; }
    void SetPaused(bool paused);
    /// Shows the kept frame at that place (0 the oldest) and pauses there.
    void ShowIndex(std::size_t index);
    /// The shown frame, if any.
    const KeptFrame* ShownFrame() const;

    /// Zooms about the keyboard's cursor, else the pixel under the mouse,
    /// else the middle of what is in sight: that pixel stays where it is.
    void SetZoom(int zoom);
    /// Keeps the largest whole factor that fits, also as the window is resized.
    void FitToWindow();
    void SetPalette(PaletteKind kind);
    PaletteKind Palette() const { return palette_; }
    void SetContrast(ContrastMode mode);
    ContrastMode Contrast() const { return contrast_; }
    /// The fixed range, switching to it.
    void SetFixedRange(DisplayRange range);
    /// The range the shown frame is drawn with.
    DisplayRange ShownRange() const { return shownRange_; }

    /// Takes the place, size and settings given; those not set stay. The
    /// place and size are kept to the screen's free area, so a window saved
    /// on a larger screen, or a file written by hand, opens whole in sight.
    void Apply(const RememberedInspector& settings);
    /// Its place, size and settings, to remember.
    RememberedInspector Settings() const;

    InspectorView* View;
    QScrollArea* Scroll;
    InspectorLegend* Legend;
    InspectorHistogram* Histogram;
    InspectorProfile* Profile;       ///< the values along the cursor's row or column
    InspectorRegionPlot* RegionPlot; ///< the region's mean and range over the kept frames
    QLabel* FrameInfo;               ///< number, local time to the millisecond, period
    QLabel* NewSince;                ///< how many came while paused
    QLabel* Figures;   ///< minimum, maximum, mean, deviation of the frame and the region
    QLabel* Readout;   ///< the pixel under the mouse or the keyboard's cursor
    QLabel* RangeNote; ///< why a range typed was refused
    QSlider* Slider;   ///< the place in the history
    QPushButton* PauseButton;
    QSpinBox* Low;
    QSpinBox* High;
    QPushButton* LockButton;
    QMenuBar* Menus;

    QAction *SavePng, *SavePgm, *SaveCsv, *CopyPicture, *ExportFrames, *CloseWindow;
    QAction *ZoomIn, *ZoomOut, *Fit, *ActualSize, *GridAction, *SmallOrientation;
    QAction *CrosshairAction, *ProfileDown;
    QAction *AsSentAction, *StretchAction, *FixedAction, *LockAction;
    std::map<PaletteKind, QAction*> PaletteActions;
    std::map<ContrastMode, QAction*> ContrastActions;
    QAction *PauseAction, *Previous, *Next, *BackTen, *ForwardTen, *Oldest, *Live, *ClearRegion;

    /// Asks where to save: the dialog's title, the name offered (in the
    /// Pictures folder) and the file type's filter; empty when cancelled.
    /// A file dialog unless replaced (tests answer without one).
    std::function<QString(const QString& title, const QString& offered, const QString& filter)>
        AskPath;

  signals:
    /// Saving failed; the sentence says why. Nothing else changed.
    void Warned(const QString& message);
    /// The kept frames are to be exported as this window shows them.
    void ExportWanted(const ExportLook& look);
    /// It is closing, with these settings to remember.
    void Closing(const RememberedInspector& settings);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void Refresh();
    /// While paused: the slider's place and the count of frames kept since, brought up to date.
    void CatchUp();
    void ShowReadout(std::optional<FramePixel> pixel, bool cursor);
    void ShowFigures();
    void Step(long long frames);
    void Save(const QString& what, const QString& suffix, const QString& filter);
    void ApplyFit();
    /// Zooms keeping the picture's point at (in the view) where it is in sight.
    void ZoomAbout(int zoom, QPointF at);
    void ShowProfile();
    void Typed();

    const FrameHistory& history_;
    bool paused_ = false;
    bool behind_ = false; ///< paused, with frames kept that the slider and count do not show yet
    std::uint64_t shownNumber_ = 0; ///< while paused
    std::uint64_t keptAtPause_ = 0;
    bool fit_ = true;
    PaletteKind palette_ = PaletteKind::Gray;
    ContrastMode contrast_ = ContrastMode::AsSent;
    DisplayRange fixedRange_{0, 255};
    DisplayRange shownRange_{0, 255};
    PixelStats frameStats_;
    std::optional<FramePixel> hovered_;
    RegionSeries series_;
};
