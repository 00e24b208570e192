/*
 * Works out where a window opens next to a main one, as arithmetic on rectangles with no state
 * kept between calls. PlaceBeside pushes its four candidate corners back into the free area with
 * OnScreen before it compares how much of the main window each would cover. FitBeside starts from
 * that answer and shrinks the window only if it would overlap at full size. BesideMainOf supplies
 * the rectangles from live widgets.
 */
#include "window/PlaceBeside.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <iterator>

// QRect's right() is the last pixel inside, hence the + 1: in a room from 0 to 1919, a frame 400
// wide starts at 1520 at most. The std::max keeps the upper bound from falling below the lower, as
// std::clamp requires, so a frame too large for the room starts at its left or top edge.
QPoint OnScreen(QPoint at, const QSize& frame, const QRect& room) {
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
    // min_element returns the first of equal minima, so the order of places decides between
    // corners that hide equally much.
    return std::min_element(std::begin(places), std::end(places),
                            [&](const QRect& a, const QRect& b) { return hidden(a) < hidden(b); })
        ->topLeft();
}

QRect FitBeside(const QRect& main, const QSize& frame, const QSize& least, const QRect& room) {
    const QSize whole = frame.boundedTo(room.size());
    const QRect there(PlaceBeside(main, whole, room), whole);
    if (!there.intersects(main)) return there;
    // The free room on each side of the main window, the full height or width of the screen.
    const QRect sides[] = {
        QRect(QPoint(main.right() + 1 + BesideGap, room.top()), room.bottomRight()),
        QRect(room.topLeft(), QPoint(main.left() - 1 - BesideGap, room.bottom())),
        QRect(QPoint(room.left(), main.bottom() + 1 + BesideGap), room.bottomRight()),
        QRect(room.topLeft(), QPoint(room.right(), main.top() - 1 - BesideGap)),
    };
    QRect best;
    for (int way = 0; way < 4; ++way) {
        const QRect& side = sides[way];
        const QSize size = whole.boundedTo(side.size());
        if (side.isEmpty() || size.width() < least.width() || size.height() < least.height())
            continue;
        if (size.width() * size.height() <= best.width() * best.height()) continue;
        // Against the main window, level with its top or its left.
        const QPoint against[] = {{side.left(), main.top()},
                                  {side.right() + 1 - size.width(), main.top()},
                                  {main.left(), side.top()},
                                  {main.left(), side.bottom() + 1 - size.height()}};
        // Clamped to the side, not to the room, so that the window cannot slide back over the main
        // one.
        best = QRect(OnScreen(against[way], size, side), size);
    }
    return best.isEmpty() ? there : best;
}

QPoint OwnPlace(QPoint at, const QSize& frame, const QRect& room, const QList<QPoint>& taken) {
    for (const int way : {1, -1})
        for (int step = 0; step < 64; ++step) {
            // With a window at (100, 100) taken, the next try is (124, 124). At the room's edge
            // the clamped steps stop moving, and the second way then searches back from at.
            const QPoint place =
                OnScreen(at + way * step * QPoint(OwnPlaceStep, OwnPlaceStep), frame, room);
            // A window manager may shift a window by its border: near is as taken.
            const bool near = std::any_of(taken.begin(), taken.end(), [&](QPoint other) {
                return std::abs(other.x() - place.x()) < OwnPlaceStep / 2 &&
                       std::abs(other.y() - place.y()) < OwnPlaceStep / 2;
            });
            if (!near) return place;
        }
    return at;
}

std::optional<BesideMain> BesideMainOf(const QWidget& tool) {
    const QWidget* main = tool.parentWidget() ? tool.parentWidget()->window() : nullptr;
    if (!main) return std::nullopt;
    const QRect frame = main->frameGeometry();
    return BesideMain{frame, (main->screen() ? main->screen() : tool.screen())->availableGeometry(),
                      frame.size() - main->geometry().size()};
}
