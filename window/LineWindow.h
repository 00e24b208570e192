#pragma once
// Line...: a small window of the line's figures, refreshed twice a second
// while it is open.

#include "core/LineStats.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>

/// What the window shows, read at each refresh.
struct LineFigures {
    QString Port; ///< empty when none is open
    int Baud = 0;
    QString State; ///< what the line does, in words
    LineStats Stats;
};

class LineWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds RefreshInterval{500};

    LineWindow(std::function<LineFigures()> figures, QWidget* parent);

    /// The value shown beside caption ("Whole frames", "Bytes per second", ...).
    QString Value(const QString& caption) const;

    /// Reads the figures and shows them, the rates since the last refresh.
    void Refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::function<LineFigures()> figures_;
    std::map<QString, QLabel*> values_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
    LineStats last_;
};
