/*
 * Shows the line's figures as rows of caption and value in a tool window that sizes and places
 * itself. Refresh takes one set of figures, writes each row through Show, then fits the window to
 * the wrapped values. While the window is shown, Refresh is driven by the timer, or by
 * PictureShown, which keeps putting the timer off. The value width set by SetValueWidth decides
 * the window's width, and FitToValues takes the height from it, so the two are called in that
 * order.
 */
#include "window/LineWindow.h"

#include "window/PlaceBeside.h"

#include <QAction>
#include <QFormLayout>
#include <QLocale>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The rows, from top to bottom. Refresh must use these very words: Show looks a caption up with
// at(), which throws for one that has no row here.
const char* const Captions[] = {
    "Port",
    "Speed",
    "State",
    "Counted since",
    "Bytes received",
    "Bytes per second",
    "Frames per second",
    "Whole frames",
    "Short frames",
    "Last short frame",
    "Long frames",
    "Last long frame",
    "Cut frames",
    "Bytes outside frames",
    "Recording",
};

} // namespace

// Rounded to whole seconds before the unit is chosen, so 59.6 gives "1 min 0 s" and never "60 s".
// From an hour on the seconds are dropped: 3725 gives "1 h 2 min". A negative time counts as 0.
QString ElapsedText(double seconds) {
    const long long whole = std::llround(std::max(0.0, seconds));
    if (whole < 60) return QString("%1 s").arg(whole);
    if (whole < 3600) return QString("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QString("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

LineWindow::LineWindow(std::function<LineFigures()> figures, QWidget* parent)
    : QDialog(parent, Qt::Tool), figures_(std::move(figures)) {
    setWindowTitle("Line");
    auto* layout = new QFormLayout(this);
    // Wide enough for the longest figure that is no path, so the window
    // keeps its width as figures change; longer values wrap.
    valueWidth_ = fontMetrics().horizontalAdvance(
                      QString::fromStdString(FrameSizeSentence(FramePixels * 100))) +
                  fontMetrics().averageCharWidth() * 2;
    for (const char* caption : Captions) {
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        auto* label = new QLabel(QString(caption) + ":", this);
        label->setBuddy(value);
        layout->addRow(label, value);
        values_[caption] = value;
    }
    SetValueWidth(valueWidth_);

    auto* closeKeys = new QAction("Close", this);
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's own close keys may include Ctrl+W, which is not to be listed twice.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!keys.contains(key)) keys << key;
    closeKeys->setShortcuts(keys);
    connect(closeKeys, &QAction::triggered, this, &QWidget::close);
    addAction(closeKeys);

    timer_.setObjectName("Line window refresh");
    timer_.setInterval(RefreshInterval);
    connect(&timer_, &QTimer::timeout, this, &LineWindow::Refresh);
}

QString LineWindow::Value(const QString& caption) const {
    const auto found = values_.find(caption);
    return found == values_.end() ? QString() : found->second->text();
}

void LineWindow::Show(const QString& caption, const QString& value) {
    QLabel* label = values_.at(caption);
    // A new label's text is empty, so an empty value would look unchanged; the accessible name,
    // still empty then, makes sure the first call sets both.
    if (label->text() == value && !label->accessibleName().isEmpty()) return;
    label->setText(value);
    // Said by a screen reader as caption and figure, and told when it changes.
    label->setAccessibleName(caption + ": " + value);
}

void LineWindow::Refresh() {
    sinceRefresh_.start();
    // Called once, so that all rows tell of the same moment.
    const LineFigures now = figures_();
    const LineStats& stats = now.Stats;
    const QLocale locale;
    const auto count = [&](std::uint64_t n) { return locale.toString(qulonglong(n)); };
    const auto rate = [&](std::optional<double> perSecond, int decimals) {
        return perSecond ? locale.toString(*perSecond, 'f', decimals) : QString("-");
    };
    const auto frameSize = [](const std::optional<std::uint64_t>& pixels) {
        return pixels ? QString::fromStdString(FrameSizeSentence(*pixels)) : QString("none");
    };
    Show("Port", now.Port.isEmpty() ? "none" : now.Port);
    Show("Speed", QString::number(now.Baud) + " baud");
    // The words given win; without them, one whole frame counted is enough to say that pictures
    // come.
    Show("State", !now.State.isEmpty() ? now.State
                  : stats.Whole > 0    ? QString("receiving pictures")
                                       : QString("waiting for the first picture"));
    Show("Counted since", ElapsedText(stats.Since()) + " ago");
    Show("Bytes received", count(stats.BytesReceived));
    Show("Bytes per second", rate(stats.BytesPerSecond(now.Baud), 0));
    Show("Frames per second", rate(stats.FramesPerSecond(), 2));
    Show("Whole frames", count(stats.Whole));
    Show("Short frames", count(stats.Short));
    Show("Last short frame", frameSize(stats.LastShortPixels));
    Show("Long frames", count(stats.Long));
    Show("Last long frame", frameSize(stats.LastLongPixels));
    Show("Cut frames", count(stats.Cut));
    Show("Bytes outside frames", count(stats.BytesOutside));
    Show("Recording", now.Recording
                          ? QString("%1 bytes in %2 into %3")
                                .arg(count(now.Recording->Bytes),
                                     ElapsedText(now.Recording->Seconds), now.Recording->Name)
                          : QString("none"));
    FitToValues();
}

void LineWindow::SetValueWidth(int width) {
    for (const auto& [caption, value] : values_)
        value->setFixedWidth(width);
    // Without this the layout could answer with the size hint it kept from the old width.
    layout()->invalidate();
    width_ = layout()->sizeHint().width();
}

void LineWindow::FitToValues() {
    // As wide as ever; as tall as the values wrapped take.
    const QSize fitting(width_, hasHeightForWidth() ? heightForWidth(width_) : sizeHint().height());
    if (size() != fitting) setFixedSize(fitting);
}

void LineWindow::PictureShown() {
    // The timer runs just from showEvent to hideEvent, so it also tells whether the window is
    // shown.
    if (!timer_.isActive()) return; // not shown
    // The timer is for a line with no pictures: while they come it never runs out.
    timer_.start();
    // With pictures 600 ms apart, one 600 ms after a refresh is passed over and the next, at 1200
    // ms, refreshes.
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < RefreshInterval.count()) return;
    Refresh();
    // Drawn now, in the round that drew the picture: left to Qt, the update
    // would come on a timer of its own, a wake-up more.
    repaint();
}

// Tries the full width first, then a narrower one, and goes back to the full width, overlapping
// the main window, when neither fits beside it.
void LineWindow::PlaceBeside() {
    const std::optional<BesideMain> main = BesideMainOf(*this);
    if (!main) return;
    const QRect& beside = main->Main;
    const QRect& room = main->Room;
    const QSize& border = main->Border;
    const QSize frame = size() + border;
    // The colons reach the free function, which this method's own name would hide.
    const QPoint at = ::PlaceBeside(beside, frame, room);
    if (!QRect(at, frame).intersects(beside)) return move(at);
    // Narrower, its values wrapped onto more lines, as long as each line
    // still holds a few words.
    const int leastValueWidth = valueWidth_ * 3 / 5;
    SetValueWidth(leastValueWidth);
    FitToValues();
    // Measured after the values are wrapped at the least width, as the narrower window is also
    // taller.
    const QSize least = size() + border;
    const QRect fit = FitBeside(beside, QSize(frame.width(), least.height()), least, room);
    if (fit.intersects(beside)) {
        SetValueWidth(valueWidth_);
        FitToValues();
        return move(at);
    }
    // What the frame lost comes off the values: with values 200 wide and a frame of 300 fitted
    // into 260, they become 160, and never less than 120, three fifths of 200.
    SetValueWidth(std::max(leastValueWidth, valueWidth_ - (frame.width() - fit.width())));
    FitToValues();
    move(fit.topLeft());
}

void LineWindow::showEvent(QShowEvent* event) {
    // Comes before placing, which needs the size the filled values give.
    Refresh();
    // Placed at the first showing only, so a window the user has moved is not moved back when it
    // is opened again.
    if (!placed_) {
        PlaceBeside();
        placed_ = true;
    }
    QDialog::showEvent(event);
    timer_.start();
}

void LineWindow::hideEvent(QHideEvent* event) {
    timer_.stop();
    QDialog::hideEvent(event);
}
