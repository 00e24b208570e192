#pragma once
// The window's own word on the line while it brings no pictures: a panel in
// the place of the period, which is stale then, beside the last picture,
// which stays whole so that it can still be saved.

#include "window/WindowTitle.h"

#include <QFrame>
#include <QString>
#include <QTime>

class QLabel;
class QPushButton;

/// Hidden while pictures come, so the window looks as it always did.
class LineStatePanel : public QFrame {
    Q_OBJECT
  public:
    explicit LineStatePanel(QWidget* parent = nullptr);

    /// Shows the words with the port's short name, or hides the panel when
    /// they are empty.
    void Say(const LineStateWords& words, const QString& port);
    /// A picture was drawn now: the panel says how old the one on screen is.
    void PictureShown();

    /// Offers Find Speed and Bytes while bytes come that make no picture.
    void Offer(bool bytesWithoutPictures);
    QPushButton* FindSpeed;
    QPushButton* ShowBytes;

    /// What the panel says, line by line, as a screen reader reads it.
    QString Text() const;

  private:
    QLabel* headline_;
    QLabel* port_;
    QLabel* detail_;
    QLabel* lastPicture_;
    QString portName_;
    QTime pictureAt_; ///< the time of day of the last picture; null before the first
};
