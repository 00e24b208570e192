#include "window/app/RunViewer.h"

#include "core/text/TellUser.h"
#include "line/choice/PortList.h"
#include "line/port/SerialError.h"
#include "line/port/StopSignals.h"
#include "window/Form1.h"
#include "window/PortChoice.h"
#include "window/WindowPictures.h"
#include "window/app/DestroyedWindows.h"
#include "window/app/StartBox.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <optional>
#include <utility>

namespace {

int Fail(const QString& message) {
    TellUser(message.toStdString());
    QMessageBox box(QMessageBox::Critical, "serialcam", message);
    box.setTextFormat(Qt::PlainText); // a path or a program's name is no markup
    box.exec();
    return 1;
}

} // namespace

int RunViewer(ViewerRun run) {
    // Before the port is opened, so that from then on a signal can only end
    // the program through the window's close, which releases the port and
    // its lock file; while an error box is up it closes that box.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &QApplication::closeAllWindows);
    // Likewise a window another program destroyed, which leaves no window to close.
    DestroyedWindows destroyedWindows;
    qApp->installNativeEventFilter(&destroyedWindows);
    // Every box and window without an icon of its own takes this one.
    QApplication::setWindowIcon(ViewerIcon());
    LineChoice line = run.Line;
    for (;;) {
        std::unique_ptr<Form1> form;
        try {
            form = std::make_unique<Form1>(line.Port, SteadySeconds, line.Baud);
        } catch (const SerialError& e) {
            if (!run.ChoosePort) return Fail(QString::fromUtf8(e.what()));
            TellUser(e.what());
            StartBox box(QString::fromUtf8(e.what()),
                         OfferPorts(ListPorts(run.SysRoot, run.DevRoot), line.Port, run.DevRoot));
            box.exec();
            if (box.Given() == StartBox::Answer::Quit) return 1;
            line.Port = box.Given() == StartBox::Answer::Open ? box.ChosenPath() : std::string();
            run.StartChosen = true;
            continue;
        } catch (const std::exception& e) {
            return Fail(QString::fromUtf8(e.what()));
        }
        if (run.Remember) {
            // A port found rather than named is not remembered: the first
            // serial port taken for want of another must not stand in the
            // way of an adapter plugged in later.
            if (run.StartChosen && !line.Port.empty()) form->Choice->Remember(line);
            form->Choice->RememberChoices = true;
        }
        QString failure;
        form->Session().ReportStats = run.Stats;
        form->Session().RecordLine(std::move(run.Recorder));
        form->SaveFrames(std::move(run.Saver));
        if (!run.Play.empty()) {
            try {
                form->Session().PlayRecording(run.Play);
            } catch (const std::exception& e) {
                return Fail(QString::fromUtf8(e.what()));
            }
        }
        // Queued: the window must not close under the handler that failed.
        QObject::connect(
            form.get(), &Form1::FatalError, form.get(),
            [&](const QString& message) {
                failure = message;
                form->close();
            },
            Qt::QueuedConnection);
        form->show();
        int code = QApplication::exec();
        if (!failure.isEmpty()) code = Fail(failure);
        return code;
    }
}
