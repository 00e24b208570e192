#pragma once
// Export...: the kept frames, all of them, a range of frame numbers or the
// last seconds, to an animated GIF, a folder of PNGs, a CSV of figures or a
// video, with a progress bar that can cancel.

#include "core/export/ExportRange.h"
#include "core/frames/FrameHistory.h"
#include "window/export/FrameExport.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    /// Exports from the history given, over the main window given.
    ExportDialog(const FrameHistory& history, QWidget* parent);

    QComboBox* Format;       ///< in ExportFormat's order
    QRadioButton* AllFrames; ///< every frame kept
    QRadioButton* NumberRange;
    QSpinBox* FirstNumber;
    QSpinBox* LastNumber;
    QRadioButton* LastSeconds;
    QDoubleSpinBox* Seconds;
    QComboBox* Palette; ///< in PaletteKind's order
    QSpinBox* Low;      ///< the display range's low end
    QSpinBox* High;
    QSpinBox* Zoom;
    QPushButton* ExportButton;
    QLabel* Kept; ///< how many frames are kept, and their numbers

    /// Where the export goes: a save dialog offering the name given, unless
    /// replaced (tests answer without a dialog); empty when the user cancels.
    std::function<QString(ExportFormat, const QString& name)> AskPath;
    /// How long an export runs before its progress bar shows.
    int ProgressDelayMs = 500;

    /// The numbers the history keeps now, into the range's bounds and Kept;
    /// numbers typed stay where they are still kept.
    void Refresh();
    /// Offers the look given (an inspector's palette, range and zoom) until
    /// the user changes it.
    void UseLook(const ExportLook& look);
    /// The choice made in the dialog.
    ExportFormat ChosenFormat() const;
    ExportRange ChosenRange() const;
    ExportLook ChosenLook() const;

    /// Exports the chosen frames to path, with a progress bar; true when
    /// written, false when cancelled or failed (Warned says why).
    bool ExportTo(const QString& path);

  signals:
    /// Written whole, at that path.
    void Exported(const QString& path);
    /// Nothing was written; the message says why, in one sentence.
    void Warned(const QString& message);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnExport();
    /// The name offered: the first frame's time, with the format's suffix.
    QString OfferedName(const std::vector<KeptFrame>& frames) const;

    const FrameHistory& history_;
    bool exporting_ = false;
    bool lastFollows_ = true; ///< LastNumber is the newest frame, until the user changes it
};

/// A save dialog for the format over the window given, offering the name
/// given in the Pictures folder; empty when the user cancels.
QString AskExportPath(QWidget* parent, ExportFormat format, const QString& name);
