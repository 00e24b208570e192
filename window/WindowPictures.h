#pragma once
// The pictures the window starts with: the quartz-crystal symbol in its
// top-left corner (also its icon), and the test cards the two views show
// until the first frame arrives.

#include <QIcon>
#include <QImage>

/// 16 x 16 white field with the circuit symbol of a quartz crystal: bars at
/// columns 4 and 11 (rows 5..11), leads along row 8, and between the bars a
/// black-framed box (columns 6..9, rows 5..11) with a yellow inside.
QImage CrystalPicture();

/// The crystal, as the icon of every window and box of the viewer.
QIcon ViewerIcon();

/// 96 x 72 white field, "This is a Test" in heavy black letters on two lines.
QImage InitialPicture1();

/// 384 x 288 white field, "This", "is a Test" and "X 4" in large black
/// letters on three lines, the last cut off by the bottom edge.
QImage InitialPicture2();
