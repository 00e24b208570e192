#include "window/FramePresenter.h"

#include "core/render/Module1.h"

namespace {

/// Where widget's rectangle lies in window.
QRect InWindow(const QWidget* widget, const QRect& rect, const QWidget* window) {
    return rect.translated(widget->mapTo(window, QPoint(0, 0)));
}

} // namespace

FramePresenter::FramePresenter(PictureView* picture1, PictureView* picture2, QLabel* period,
                               QObject* parent)
    : QObject(parent), picture1_(picture1), picture2_(picture2), period_(period) {}

void FramePresenter::SetPeriod(const std::string& text) {
    periodText_ = text;
}

void FramePresenter::ShowFrame(const FrameBufType& frame) {
    RenderFrame(frame, picture1_->Describe(), picture2_->Describe());
    // What changed is marked, and one repaint of the window paints all that
    // is marked and flushes it in one cycle; a repaint of each view would
    // run a cycle of its own. (The window's repaint alone would not do: it
    // takes its opaque children, the views, as painted already.)
    QWidget* window = picture1_->window();
    QRegion changed;
    for (PictureView* view : {picture1_, picture2_}) {
        view->update(view->PictureRect());
        changed += InWindow(view, view->PictureRect(), window);
    }
    if (PutUpPeriod()) changed += InWindow(period_, period_->rect(), window);
    window->repaint(changed);
    emit FrameShown();
}

void FramePresenter::ReadDone() {
    PutUpPeriod();
}

bool FramePresenter::PutUpPeriod() {
    if (periodText_.empty()) return false;
    period_->setText(QString::fromStdString(periodText_));
    periodText_.clear();
    return true;
}
