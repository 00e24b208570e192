#pragma once
// Line Bytes...: a small tool window beside the main window of the last few
// thousand bytes the line brought, in hex with the frame markers marked,
// for when they make no picture. It watches the session's reads only while
// it is open.

#include "core/line/ByteDump.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <chrono>

class LineSession;
class QPlainTextEdit;
class QPushButton;

/// Escape and Ctrl+W close it; Pause holds the text still (the bytes that
/// go by meanwhile are counted, so the offsets after it show the gap), Copy
/// puts the text shown on the clipboard.
class LineBytesWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr std::size_t Kept = 4096;
    static constexpr std::chrono::milliseconds RefreshInterval{250};

    LineBytesWindow(LineSession& session, QWidget* parent);
    ~LineBytesWindow() override;

    /// The text shown, as Copy puts it on the clipboard.
    QString Text() const;
    /// Shows the bytes taken since the last refresh.
    void Refresh();

    QPushButton* Pause;
    QPushButton* Copy;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void PlaceBeside();

    LineSession& session_;
    /// None once the session is gone: the window that holds both may take
    /// it down first.
    QPointer<LineSession> sessionLeft_;
    QPlainTextEdit* text_;
    ByteDump dump_{Kept};
    int observer_ = 0; ///< the session's read observer while shown
    bool changed_ = false;
    bool placed_ = false;
    QTimer timer_;
};
