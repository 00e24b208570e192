#pragma once
// A frame put on screen the short way: drawn straight into the memory its
// window is painted into (the backing store) at the places of the two
// pictures and the period, and sent to the screen at once. The long way,
// into the views' bitmaps and then through a repaint of the widgets, costs
// a copy of every pixel and the toolkit's round of paint events on top.

#include "common/FrameBuf.h"
#include "display/PeriodLabel.h"
#include "display/PictureView.h"

#include <QString>

/// Draws frame as picture1 and picture2 show it (see RenderFrame) into their
/// pictures' places in their window's backing store, paints label with
/// period there too unless period is empty, and flushes all of it to the
/// screen before returning. The views' bitmaps are not touched.
///
/// Returns false, having drawn nothing, where that would not look as a
/// repaint of the widgets does: the window is not on screen or is scaled,
/// its backing store keeps other than 32-bit pixels, a view or the label is
/// hidden or a window of its own, or a view shows less than its whole
/// picture. The caller repaints the widgets then.
bool PaintInPlace(const FrameBufType& frame, PictureView& picture1, PictureView& picture2,
                  PeriodLabel& label, const QString& period);
