/*
 * Lets the user choose a format, a range of kept frames and a look, and writes those frames out
 * under a progress bar. The widgets hold the choice: ChosenFormat, ChosenRange and ChosenLook read
 * it from them when it is needed, and Refresh fits the number boxes to what the history holds. A
 * click on the export button runs OnExport, which asks for a path and hands it to ExportTo. Events
 * are handled while ExportTo writes, so other code can run in the middle of it, and exporting_
 * keeps a second export from starting then.
 */
#include "window/export/ExportDialog.h"

#include "core/export/GifWriter.h"
#include "core/export/StagedFile.h"
#include "core/frames/FrameTimeText.h"
#include "window/PictureFile.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

/// What the format is called in the dialog, and the suffix of its file ("" for a folder).
struct FormatNames {
    const char* Caption;
    // With its dot, so that it can be put straight behind a file's stem.
    const char* Suffix;
    const char* Filter;
};

// The strings are literals, so the pointers returned stay valid for the whole run.
FormatNames NamesOf(ExportFormat format) {
    switch (format) {
    case ExportFormat::Gif:
        return {"Animated GIF", ".gif", "Animated GIF (*.gif)"};
    case ExportFormat::PngFolder:
        return {"PNG pictures in a new folder", "", "New folder for the pictures (*)"};
    case ExportFormat::Csv:
        return {"CSV of each frame's figures", ".csv", "CSV (*.csv)"};
    case ExportFormat::Video:
        return {"WebM video (VP9), each frame at its time", ".webm", "WebM video (*.webm)"};
    }
    // Reached only by a value that is none of the enumerators; the empty strings keep callers from
    // reading a null pointer.
    return {"", "", ""};
}

} // namespace

// Runs the dialog to its end before returning, with events handled meanwhile, so the history may
// have changed by the time the path is back.
QString AskExportPath(QWidget* parent, ExportFormat format, const QString& name) {
    const FormatNames names = NamesOf(format);
    QFileDialog dialog(parent, "Export", PicturesFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A folder of frames is made new: its name is asked like a file's, and a
    // name already there is refused by the export itself, which says so.
    dialog.setNameFilter(names.Filter);
    if (format == ExportFormat::PngFolder) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt puts this suffix behind a name typed without one, and ".gif" goes in as "gif". A folder
    // has none, so its name stays as typed.
    if (*names.Suffix) dialog.setDefaultSuffix(QString(names.Suffix).mid(1));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// Keeps a reference to the history, not a copy, so the history must outlive the dialog. The
// widgets get their first values before any signal is connected, so filling them in does not count
// as a choice by the user.
ExportDialog::ExportDialog(const FrameHistory& history, QWidget* parent)
    : QDialog(parent), Format(new QComboBox(this)), AllFrames(new QRadioButton("&All kept", this)),
      NumberRange(new QRadioButton("&Numbers", this)), FirstNumber(new QSpinBox(this)),
      LastNumber(new QSpinBox(this)), LastSeconds(new QRadioButton("The &last", this)),
      Seconds(new QDoubleSpinBox(this)), Palette(new QComboBox(this)), Low(new QSpinBox(this)),
      High(new QSpinBox(this)), Zoom(new QSpinBox(this)),
      ExportButton(new QPushButton("&Export...", this)), Kept(new QLabel(this)),
      AskPath([this](ExportFormat format, const QString& name) {
          return AskExportPath(this, format, name);
      }),
      history_(history) {
    setWindowTitle("Export");
    // The order must be that of the ExportFormat values, because ChosenFormat casts the row's
    // index straight to the enum.
    for (ExportFormat format :
         {ExportFormat::Gif, ExportFormat::PngFolder, ExportFormat::Csv, ExportFormat::Video})
        Format->addItem(NamesOf(format).Caption);
    // Row i is AllPalettes[i]; UseLook and ChosenLook both rely on that.
    for (PaletteKind kind : AllPalettes)
        Palette->addItem(
            QString::fromUtf8(PaletteName(kind).data(), int(PaletteName(kind).size())));

    // A button group is exclusive by default: checking one button clears the others, so
    // ChosenRange needs to ask about two of them only.
    auto* frames = new QButtonGroup(this);
    for (QRadioButton* button : {AllFrames, NumberRange, LastSeconds})
        frames->addButton(button);
    AllFrames->setChecked(true);
    // Bounds for the time before a frame is kept; Refresh narrows them to the numbers in the
    // history.
    for (QSpinBox* number : {FirstNumber, LastNumber})
        number->setRange(1, std::numeric_limits<int>::max());
    Seconds->setRange(0.1, 24 * 3600);
    Seconds->setDecimals(1);
    Seconds->setValue(60);
    Seconds->setSuffix(" s");
    // The ends of the range are stored as std::uint8_t, so these bounds are what makes the casts
    // in ChosenLook lossless. Low starts at 0, the box's own default.
    Low->setRange(0, 255);
    High->setRange(0, 255);
    High->setValue(255);
    Zoom->setRange(1, MaxGifZoom);
    Zoom->setValue(4);
    Zoom->setSuffix(QString::fromUtf8("\u00d7"));

    auto* numbers = new QHBoxLayout;
    numbers->addWidget(NumberRange);
    numbers->addWidget(FirstNumber);
    numbers->addWidget(new QLabel("to", this));
    numbers->addWidget(LastNumber);
    auto* lastSeconds = new QHBoxLayout;
    lastSeconds->addWidget(LastSeconds);
    lastSeconds->addWidget(Seconds);
    auto* choice = new QVBoxLayout;
    choice->addWidget(AllFrames);
    choice->addLayout(numbers);
    choice->addLayout(lastSeconds);
    choice->addWidget(Kept);
    auto* range = new QHBoxLayout;
    range->addWidget(Low);
    range->addWidget(new QLabel("to", this));
    range->addWidget(High);

    auto* form = new QFormLayout;
    form->addRow("&Format:", Format);
    form->addRow("Frames:", choice);
    form->addRow("&Palette:", Palette);
    // A row of two boxes takes its access key through a label of its own.
    auto* rangeLabel = new QLabel("&Range:", this);
    // Alt+R then goes to the low end, the first box of the row.
    rangeLabel->setBuddy(Low);
    form->addRow(rangeLabel, range);
    form->addRow("&Zoom:", Zoom);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    // The box's accepted signal is not connected. The dialog closes through OnExport, and only
    // after an export that succeeded.
    buttons->addButton(ExportButton, QDialogButtonBox::AcceptRole);
    ExportButton->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    Low->setAccessibleName("Low end of the display range");
    High->setAccessibleName("High end of the display range");
    FirstNumber->setAccessibleName("First frame number");
    LastNumber->setAccessibleName("Last frame number");
    Seconds->setAccessibleName("Seconds before the newest frame");

    // Typing a number chooses the kind of range it belongs to.
    for (QSpinBox* number : {FirstNumber, LastNumber})
        connect(number, &QSpinBox::valueChanged, NumberRange,
                [this] { NumberRange->setChecked(true); });
    // The last number offered is the newest frame, as frames come, until
    // the user gives another.
    connect(LastNumber, &QSpinBox::valueChanged, this, [this] { lastFollows_ = false; });
    // Needs the 60 set above to come before it, else opening the dialog would already have moved
    // the choice away from all frames.
    connect(Seconds, &QDoubleSpinBox::valueChanged, LastSeconds,
            [this] { LastSeconds->setChecked(true); });
    // The CSV holds the values as sent; its look does not apply.
    connect(Format, &QComboBox::currentIndexChanged, this, [this] {
        const bool picture = ChosenFormat() != ExportFormat::Csv;
        // Disabled boxes keep their values, so going from CSV back to a picture format brings the
        // look back as it was.
        for (QWidget* widget : std::initializer_list<QWidget*>{Palette, Low, High, Zoom})
            widget->setEnabled(picture);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ExportButton, &QPushButton::clicked, this, &ExportDialog::OnExport);
}

// Refresh comes first, since the minimum and maximum used below are the bounds it sets.
void ExportDialog::showEvent(QShowEvent* event) {
    Refresh();
    // Opened afresh, the numbers offered are all that is kept.
    if (!history_.Empty()) {
        // Without the blockers the two setValue calls would check NumberRange and clear
        // lastFollows_, as if the user had typed them.
        const QSignalBlocker first(FirstNumber), last(LastNumber);
        FirstNumber->setValue(FirstNumber->minimum());
        LastNumber->setValue(LastNumber->maximum());
    }
    lastFollows_ = true;
    QDialog::showEvent(event);
}

// May be called while an export runs or the user is typing, so it changes neither the kind of
// range chosen nor lastFollows_.
void ExportDialog::Refresh() {
    // Returns before At(0) and Newest() are asked of a history with no frames. The bounds of the
    // boxes stay as they were.
    if (history_.Empty()) {
        Kept->setText("No frames are kept yet.");
        ExportButton->setEnabled(false);
        return;
    }
    ExportButton->setEnabled(!exporting_);
    // Frame numbers have 64 bits and a spin box holds an int, so a number beyond that is shown as
    // 2147483647 instead of wrapping to a negative one.
    const auto oldest = static_cast<int>(
        std::min<std::uint64_t>(history_.At(0).Number, std::numeric_limits<int>::max()));
    const auto newest = static_cast<int>(
        std::min<std::uint64_t>(history_.Newest().Number, std::numeric_limits<int>::max()));
    // setRange moves a value that falls outside and would signal it like typing. With 100 to 400
    // kept, a first number of 50 becomes 100 without NumberRange being checked.
    const QSignalBlocker first(FirstNumber), last(LastNumber);
    // Numbers typed stay, unless the frame they name was dropped meanwhile.
    for (QSpinBox* number : {FirstNumber, LastNumber})
        number->setRange(oldest, newest);
    if (lastFollows_) LastNumber->setValue(newest);
    AllFrames->setText(QString("&All kept (%1)").arg(history_.Size()));
    Kept->setText(QString("Frames %1 to %2 are kept.").arg(oldest).arg(newest));
}

void ExportDialog::UseLook(const ExportLook& look) {
    // A palette that is not in AllPalettes leaves the box as it is.
    for (std::size_t i = 0; i < std::size(AllPalettes); ++i)
        if (AllPalettes[i] == look.Palette) Palette->setCurrentIndex(static_cast<int>(i));
    // Ends given the wrong way round are put in order: 200 and 50 are offered as 50 to 200.
    Low->setValue(std::min(look.Range.Low, look.Range.High));
    High->setValue(std::max(look.Range.Low, look.Range.High));
    Zoom->setValue(look.Zoom);
}

ExportFormat ExportDialog::ChosenFormat() const {
    return static_cast<ExportFormat>(Format->currentIndex());
}

// With all frames chosen neither branch runs and the range goes back as ExportRange makes it.
// Numbers typed in reverse are swapped: 120 to 80 means 80 to 120.
ExportRange ExportDialog::ChosenRange() const {
    ExportRange range;
    if (NumberRange->isChecked()) {
        range.Taken = ExportRange::Span::Numbers;
        range.First =
            static_cast<std::uint64_t>(std::min(FirstNumber->value(), LastNumber->value()));
        range.Last =
            static_cast<std::uint64_t>(std::max(FirstNumber->value(), LastNumber->value()));
    } else if (LastSeconds->isChecked()) {
        range.Taken = ExportRange::Span::LastSeconds;
        range.Seconds = Seconds->value();
    }
    return range;
}

ExportLook ExportDialog::ChosenLook() const {
    ExportLook look;
    // An index of -1, a combo box with nothing selected, falls back to the first palette instead
    // of reading before the array.
    look.Palette = AllPalettes[std::max(0, Palette->currentIndex())];
    look.Range.Low = static_cast<std::uint8_t>(std::min(Low->value(), High->value()));
    look.Range.High = static_cast<std::uint8_t>(std::max(Low->value(), High->value()));
    look.Zoom = Zoom->value();
    return look;
}

// frames must not be empty, because front() is read unchecked; OnExport returns before calling
// this when it is.
QString ExportDialog::OfferedName(const std::vector<KeptFrame>& frames) const {
    const QString stem =
        "serialcam-" + QString::fromStdString(FrameFileStem(frames.front().WallMs));
    return stem + NamesOf(ChosenFormat()).Suffix;
}

void ExportDialog::OnExport() {
    // Serves to find an empty range before a path is asked for, and to make the name. ExportTo
    // chooses the frames again, so what is written can differ if the history changed while the
    // save dialog was open.
    const std::vector<KeptFrame> frames = ChosenFrames(history_, ChosenRange());
    if (frames.empty()) {
        emit Warned("nothing to export: no kept frame is in the range chosen");
        return;
    }
    const QString path = AskPath(ChosenFormat(), OfferedName(frames));
    if (path.isEmpty()) return;
    // After a cancelled or failed export the dialog stays open with its choices, ready for another
    // try.
    if (ExportTo(path)) accept();
}

bool ExportDialog::ExportTo(const QString& path) {
    // processEvents below can bring a second call in while the first still writes; that one
    // returns at once and emits nothing.
    if (exporting_) return false;
    // Taken now: frames that come while it is written do not move the range.
    const std::vector<KeptFrame> frames = ChosenFrames(history_, ChosenRange());
    // Tested here too, for callers that come without OnExport and for frames dropped while the
    // path was asked for.
    if (frames.empty()) {
        emit Warned("nothing to export: no kept frame is in the range chosen");
        return false;
    }
    exporting_ = true;
    ExportButton->setEnabled(false);
    // The maximum is the number of frames, so the count of frames done is the bar's value without
    // scaling.
    QProgressDialog progress("Exporting " + QString::number(frames.size()) + " frames...", "Cancel",
                             0, static_cast<int>(frames.size()), this);
    progress.setWindowTitle("Export");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressDelayMs);
    // The bar measures its delay from this first value, so it has to be set before the writing
    // starts.
    progress.setValue(0);
    bool written = false;
    try {
        written = ExportFrames(frames, ChosenFormat(), ChosenLook(), path, [&](std::size_t done) {
            progress.setValue(static_cast<int>(done));
            // The pictures go on, and Cancel is heard, while it is written.
            QCoreApplication::processEvents();
            // False once Cancel was pressed; this is how the button reaches ExportFrames.
            return !progress.wasCanceled();
        });
    } catch (const std::exception& e) {
        // written is still false here, and exporting_ still true, so a slot that answers this
        // signal by calling ExportTo again is turned away.
        emit Warned(QString::fromUtf8(e.what()));
    }
    progress.reset();
    exporting_ = false;
    ExportButton->setEnabled(true);
    // Emitted after exporting_ is cleared, so a slot may start the next export. A false result
    // without an exception emits neither signal: the caller sees only the false returned.
    if (written) emit Exported(path);
    return written;
}
