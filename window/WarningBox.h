#pragma once
// A warning said in a box over the window the action came from: it does not
// wait (the pictures go on while it is up), takes keys at once, and gives
// the keys back to that window when it closes.

#include <QString>

class QMessageBox;
class QWidget;

/// Opens the box over window, modal to that window alone, and makes it the
/// active window; closed, window is active again. Returns the box, which
/// deletes itself when closed.
QMessageBox* ShowWarningBox(QWidget* window, const QString& message);
