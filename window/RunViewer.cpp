#include "window/RunViewer.h"

#include "core/TellUser.h"
#include "serial/PortList.h"
#include "serial/SerialError.h"
#include "window/Form1.h"
#include "window/PortChoice.h"
#include "window/StopSignals.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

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

/// The port could not be opened at start: says why, and asks for another.
/// Returns the path chosen, or nullopt to end the program.
std::optional<std::string> AskForAnotherPort(const QString& message) {
    TellUser(message.toStdString());
    QMessageBox box(QMessageBox::Critical, "serialcam", message);
    box.setTextFormat(Qt::PlainText);
    QPushButton* choose = box.addButton("Choose Port...", QMessageBox::AcceptRole);
    QPushButton* close = box.addButton(QMessageBox::Close);
    box.setDefaultButton(choose);
    box.setEscapeButton(close); // as the box's close button, and the stop signals
    box.exec();
    if (box.clickedButton() != choose) return std::nullopt;

    QStringList items;
    for (const PortInfo& port : ListPorts("/sys", "/dev"))
        items << QString::fromStdString(port.Path + "  " + PortMenuName(port));
    bool ok = false;
    const QString item = QInputDialog::getItem(
        nullptr, "serialcam", "The camera's port (or type the path of another):", items, 0, true,
        &ok);
    const QString path = item.section("  ", 0, 0).trimmed();
    if (!ok || path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

} // namespace

int RunViewer(ViewerRun run) {
    // Before the port is opened, so that from then on a signal can only end
    // the program through the window's close, which releases the port and
    // its lock file; while an error box is up it closes that box.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &QApplication::closeAllWindows);
    LineChoice line = run.Line;
    for (;;) {
        std::unique_ptr<Form1> form;
        try {
            form = std::make_unique<Form1>(line.Port, SteadySeconds, line.Baud);
        } catch (const SerialError& e) {
            if (!run.ChoosePort) return Fail(QString::fromUtf8(e.what()));
            const std::optional<std::string> other = AskForAnotherPort(QString::fromUtf8(e.what()));
            if (!other) return 1;
            line.Port = *other;
            run.StartChosen = true;
            continue;
        } catch (const std::exception& e) {
            return Fail(QString::fromUtf8(e.what()));
        }
        if (run.Remember) {
            // A port found rather than named is not remembered: the first
            // serial port taken for want of another must not stand in the
            // way of an adapter plugged in later.
            if (run.StartChosen) RememberLine(line);
            form->Choice->RememberChoices = true;
        }
        QString failure;
        form->ReportStats = run.Stats;
        form->RecordLine(std::move(run.Recorder));
        form->SaveFrames(std::move(run.Saver));
        // Queued: the window must not close under the handler that failed.
        QObject::connect(
            form.get(), &Form1::Failed, form.get(),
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
