#include "display/RunViewer.h"

#include "common/TellUser.h"
#include "display/Form1.h"
#include "display/StopSignals.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <utility>

namespace {

int Fail(const QString& message) {
    TellUser(message.toStdString());
    QMessageBox::critical(nullptr, "serialcam", message);
    return 1;
}

} // namespace

int RunViewer(const std::string& portPath, std::unique_ptr<LineRecorder> recorder,
              std::unique_ptr<FrameSaver> frameSaver) {
    // Before the port is opened, so that from then on a signal can only end
    // the program through the window's close, which releases the port and
    // its lock file; while an error box is up it closes that box.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &QApplication::closeAllWindows);
    QString failure;
    try {
        Form1 form(portPath);
        form.RecordLine(std::move(recorder));
        form.SaveFrames(std::move(frameSaver));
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
