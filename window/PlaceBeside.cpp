/*
 * Tries four spots around the main frame, pushes each back inside the room, and takes the one that
 * then covers the least of the main frame.
 */
#include "window/PlaceBeside.h"

#include <algorithm>
#include <iterator>

QPoint OnScreen(QPoint at, const QSize& frame, const QRect& room) {
    // QRect's right() is left + width - 1, hence the + 1. The inner max keeps the bounds in order
    // for a frame larger than the room, which then sits at the left or top edge.
    return {
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())),
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()))};
}

QPoint PlaceBeside(const QRect& main, const QSize& frame, const QRect& room) {
    const auto onScreen = [&](QPoint at) { return QRect(OnScreen(at, frame, room), frame); };
    const QRect places[] = {
        onScreen({main.right() + 1 + BesideGap, main.top()}),
        onScreen({main.left() - BesideGap - frame.width(), main.top()}),
        onScreen({main.left(), main.bottom() + 1 + BesideGap}),
        onScreen({main.left(), main.top() - BesideGap - frame.height()}),
    };
    const auto hidden = [&](const QRect& place) {
        const QRect over = place.intersected(main);
        return over.isEmpty() ? 0 : over.width() * over.height();
    };
    // min_element returns the first of equals, so the order of places is the order of preference.
    return std::min_element(std::begin(places), std::end(places),
                            [&](const QRect& a, const QRect& b) { return hidden(a) < hidden(b); })
        ->topLeft();
}
