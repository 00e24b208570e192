#pragma once
// Where a window of ours opens beside the main one: in sight of its
// pictures where the screen has room, and whole on the screen always.

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

/// Room left between the main window and one beside it.
inline constexpr int BesideGap = 8;

/// at, moved as little as needed for a frame of that size to be whole in room.
QPoint OnScreen(QPoint at, const QSize& frame, const QRect& room);

/// The top left corner for a window whose frame is frame beside the main
/// window's frame main, on the screen's free area room: right of it, left of
/// it, under it or over it, the first that hides none of it; on a screen too
/// small for any, the one that hides least.
QPoint PlaceBeside(const QRect& main, const QSize& frame, const QRect& room);

/// Where and how large a window whose frame would be frame, and can be as
/// small as least, opens beside main: at its size where that hides none of
/// main; otherwise as large as the widest free side holds, when that is at
/// least least; otherwise at its size where it hides least. Never larger
/// than room.
QRect FitBeside(const QRect& main, const QSize& frame, const QSize& least, const QRect& room);

/// What a window beside the main one is placed by: the main window's
/// frame, the free area of its screen, and the frame around a window there
/// (the main one's: a window's own is not known before it is shown).
struct BesideMain {
    QRect Main;
    QRect Room;
    QSize Border;
};

/// For tool, whose parent is in the main window; none without a parent.
std::optional<BesideMain> BesideMainOf(const QWidget& tool);

/// Steps between windows of the same kind, so that each shows a corner of its own.
inline constexpr int OwnPlaceStep = 24;

/// at, or the first place a step down and right (or, where the screen ends,
/// up and left) of it that no window of taken has its corner at or near.
QPoint OwnPlace(QPoint at, const QSize& frame, const QRect& room, const QList<QPoint>& taken);
