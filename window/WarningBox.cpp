#include "window/WarningBox.h"

#include <QMessageBox>
#include <QPointer>

QMessageBox* ShowWarningBox(QWidget* window, const QString& message) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, "serialcam", message, QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opened rather than run: the pictures go on while the box is up.
    box->open();
    // A box shown from a window that is not the active one (a dialog's
    // failure told through the main window) is not given the keys by
    // every window manager on its own.
    box->raise();
    box->activateWindow();
    QPointer<QWidget> back = window;
    QObject::connect(box, &QDialog::finished, [back] {
        if (back && back->isVisible()) back->activateWindow();
    });
    return box;
}
