#include "window/app/StartQt.h"

#include "core/text/TellUser.h"
#include "window/app/DisplayCheck.h"

#include <QApplication>

#include <memory>

int StartQt(const char* programPath, const QtArguments& split, const std::function<int()>& prepare,
            const std::function<int()>& run, const std::string& orElse) {
    auto displayCheck = std::make_unique<DisplayCheck>(split);
    if (!displayCheck->WhyNot().empty()) {
        TellUser(displayCheck->WhyNot() + (orElse.empty() ? "" : "; " + orElse));
        return 1;
    }
    if (prepare) {
        if (const int status = prepare(); status != 0) return status;
    }
    // Qt's own warnings too must never wait for a reader of standard error.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            WriteOnStandardError(qFormatLogMessage(type, context, message).toStdString());
        });
    QtArgv qtArgv(programPath, split.Qt);
    QApplication app(qtArgv.Count(), qtArgv.Values());
    // Qt holds its own connection now: the check's may go.
    displayCheck.reset();
    return run();
}
