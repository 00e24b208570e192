#pragma once
// Where a window of ours opens beside the main one: in sight of its
// pictures where the screen has room, and whole on the screen always.

#include <QRect>
#include <QSize>

/// Room left between the main window and one beside it.
inline constexpr int BesideGap = 8;

/// at, moved as little as needed for a frame of that size to be whole in room.
QPoint OnScreen(QPoint at, const QSize& frame, const QRect& room);

/// The top left corner for a window whose frame is frame beside the main
/// window's frame main, on the screen's free area room: right of it, left of
/// it, under it or over it, the first that hides none of it; on a screen too
/// small for any, the one that hides least.
QPoint PlaceBeside(const QRect& main, const QSize& frame, const QRect& room);
