#pragma once
// How often each widget of a window's tree was painted, read through an
// event filter on every widget in it: what a window draws, and when.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <map>

class PaintCounter : public QObject {
  public:
    /// Counts the paints of window and of every widget in it now.
    explicit PaintCounter(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* widget : window->findChildren<QWidget*>())
            widget->installEventFilter(this);
    }

    /// All paints so far, of any widget.
    int Total() const {
        int total = 0;
        for (const auto& [widget, count] : counts_)
            total += count;
        return total;
    }
    /// The most any one widget was painted.
    int MostOfOne() const {
        int most = 0;
        for (const auto& [widget, count] : counts_)
            most = std::max(most, count);
        return most;
    }
    int Of(const QObject* widget) const {
        const auto found = counts_.find(widget);
        return found == counts_.end() ? 0 : found->second;
    }
    void Clear() { counts_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts_[watched];
        return false;
    }

  private:
    std::map<const QObject*, int> counts_;
};
