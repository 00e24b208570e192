/*
 * Reports a finished action both on standard error and in a label laid over the window. The label
 * and its timer are made at the first message, owned by the window, and reused afterwards.
 */
#include "window/DoneNote.h"

#include "core/text/TellUser.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

void ShowDone(QWidget* window, const QString& message) {
    TellUser(message.toStdString());
    auto* note = window->findChild<QLabel*>("DoneNote", Qt::FindDirectChildrenOnly);
    if (!note) {
        // Over the window, outside its layout: nothing under it moves, and
        // the window looks as before once it is gone.
        note = new QLabel(window);
        note->setObjectName("DoneNote");
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setFrameShape(QFrame::Box);
        note->setMargin(4);
        note->setBackgroundRole(QPalette::ToolTipBase);
        note->setForegroundRole(QPalette::ToolTipText);
        note->setAutoFillBackground(true);
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        note->setFocusPolicy(Qt::NoFocus);
        auto* hide = new QTimer(note);
        hide->setObjectName("DoneNoteTimer");
        hide->setSingleShot(true);
        QObject::connect(hide, &QTimer::timeout, note, &QWidget::hide);
    }
    note->setText(message);
    // Leaves 8 pixels on either side, 543 for a window 559 wide, but never under 80. Set before
    // adjustSize, which must respect it.
    note->setMaximumWidth(std::max(window->width() - 16, 80));
    note->adjustSize();
    note->move(8, 8);
    note->raise();
    note->show();
    // Starting a timer that still runs begins its count again.
    note->findChild<QTimer*>("DoneNoteTimer")->start(DoneShownMs);
}
