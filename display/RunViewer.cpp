#include "display/RunViewer.h"

#include "display/Form1.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <iostream>

namespace {

int Fail(const QString& message) {
    std::cerr << "serialcam: " << message.toStdString() << std::endl;
    QMessageBox::critical(nullptr, "serialcam", message);
    return 1;
}

} // namespace

int RunViewer(const std::string& portPath) {
    QString failure;
    try {
        Form1 form(portPath);
        // Queued: the window must not close under the handler that failed.
        QObject::connect(
            &form, &Form1::Failed, &form,
            [&](const QString& message) {
                failure = message;
                form.close();
            },
            Qt::QueuedConnection);
        form.show();
        const int code = QApplication::exec();
        return failure.isEmpty() ? code : Fail(failure);
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
}
