#pragma once
// Line...: a small tool window of the line's figures beside the main
// window, refreshed about once a second while it is open: with a picture
// shown while they come, by its own timer while none comes.

#include "core/line/LineStats.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

/// What the window shows, read at each refresh.
struct LineFigures {
    QString Port; ///< empty when none is open
    int Baud = 0;
    QString State; ///< what the line does, in words; empty while pictures come
    LineStats Stats;
    /// The recording being made: its file's name, bytes and seconds; none while none is.
    struct Recorded {
        QString Name;
        std::uint64_t Bytes = 0;
        double Seconds = 0;
    };
    std::optional<Recorded> Recording;
};

/// The figures as captions and values; each value is also the accessible
/// name of its label ("Bytes received: 6,914"), so a screen reader reads
/// the figure and not the caption alone. Escape and Ctrl+W close it.
class LineWindow : public QDialog {
    Q_OBJECT
  public:
    /// How often the figures are read: the time counted moves on a second
    /// at a time. While pictures come, the refresh waits for the next one
    /// and is drawn with it; each draw costs the viewer a round trip to
    /// the display.
    static constexpr std::chrono::milliseconds RefreshInterval{1000};

    /// Opens beside the main window, as its tool window.
    /// @param figures read at each refresh
    /// @param parent the main window
    LineWindow(std::function<LineFigures()> figures, QWidget* parent);

    /// The value shown beside a caption ("Whole frames", "Bytes per second", ...).
    QString Value(const QString& caption) const;

    /// Reads the figures and shows them.
    void Refresh();
    /// A picture was shown: the figures are read with it when an interval
    /// has passed, drawn in the same round, and the timer waits a whole
    /// interval again.
    void PictureShown();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Show(const QString& caption, const QString& value);
    /// Beside the main window, on the side where the screen has room; where
    /// none has room for it at its width, narrower (its values wrapped) down
    /// to LeastValueWidth, if that fits there.
    void PlaceBeside();
    /// Every value this wide, the window as wide as that makes it.
    void SetValueWidth(int width);
    /// As wide as its values make it; as tall as they take wrapped.
    void FitToValues();

    std::function<LineFigures()> figures_;
    std::map<QString, QLabel*> values_;
    QTimer timer_;
    QElapsedTimer sinceRefresh_;
    int width_ = 0;
    int valueWidth_ = 0; ///< the values' width where the screen has room
    bool placed_ = false;
};

/// A time gone by, for a person: "45 s", "2 min 5 s", "3 h 12 min".
QString ElapsedText(double seconds);
