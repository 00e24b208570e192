#include "window/LineWindow.h"

#include <QFormLayout>
#include <QLocale>

namespace {

const char* const Captions[] = {
    "Port",
    "Speed",
    "State",
    "Bytes received",
    "Bytes per second",
    "Frames per second",
    "Whole frames",
    "Short frames",
    "Long frames",
    "Cut frames",
    "Bytes outside frames",
};

} // namespace

LineWindow::LineWindow(std::function<LineFigures()> figures, QWidget* parent)
    : QWidget(parent, Qt::Window), figures_(std::move(figures)) {
    setWindowTitle("Line");
    auto* layout = new QFormLayout(this);
    for (const char* caption : Captions) {
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* label = new QLabel(QString(caption) + ":", this);
        label->setBuddy(value);
        // Said by a screen reader with the figure, which is all the value's text has.
        value->setAccessibleName(caption);
        layout->addRow(label, value);
        values_[caption] = value;
    }
    timer_.setInterval(RefreshInterval);
    connect(&timer_, &QTimer::timeout, this, &LineWindow::Refresh);
}

QString LineWindow::Value(const QString& caption) const {
    const auto found = values_.find(caption);
    return found == values_.end() ? QString() : found->second->text();
}

void LineWindow::Refresh() {
    const LineFigures now = figures_();
    const QLocale locale;
    const auto count = [&](std::uint64_t n) { return locale.toString(qulonglong(n)); };
    values_["Port"]->setText(now.Port.isEmpty() ? "none" : now.Port);
    values_["Speed"]->setText(QString::number(now.Baud) + " baud");
    values_["State"]->setText(now.State);
    values_["Bytes received"]->setText(count(now.Stats.BytesReceived));
    values_["Whole frames"]->setText(count(now.Stats.Whole));
    values_["Short frames"]->setText(count(now.Stats.Short));
    values_["Long frames"]->setText(count(now.Stats.Long));
    values_["Cut frames"]->setText(count(now.Stats.Cut));
    values_["Bytes outside frames"]->setText(count(now.Stats.BytesOutside));
    // Counters start again with a new port: a rate only from figures that grew.
    const double seconds = sinceLast_.isValid() ? sinceLast_.nsecsElapsed() * 1e-9 : 0;
    if (seconds > 0 && now.Stats.BytesReceived >= last_.BytesReceived &&
        now.Stats.Ended() >= last_.Ended()) {
        values_["Bytes per second"]->setText(
            locale.toString((now.Stats.BytesReceived - last_.BytesReceived) / seconds, 'f', 0));
        values_["Frames per second"]->setText(
            locale.toString((now.Stats.Ended() - last_.Ended()) / seconds, 'f', 1));
    } else {
        values_["Bytes per second"]->setText("-");
        values_["Frames per second"]->setText("-");
    }
    last_ = now.Stats;
    sinceLast_.start();
}

void LineWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sinceLast_.invalidate();
    Refresh();
    timer_.start();
}

void LineWindow::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}
