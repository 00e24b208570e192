#include "headless/RunWithoutWindow.h"

#include "core/render/Module1.h"
#include "core/text/PrintableText.h"
#include "core/text/TellUser.h"
#include "headless/Taps.h"
#include "line/LineSession.h"
#include "line/port/SerialError.h"
#include "line/port/StopSignals.h"
#include "line/recording/RecordingPlayer.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <exception>
#include <utility>

namespace {

ViewBitmap Describe(QImage& bitmap) {
    return {bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), bitmap.bits()};
}

} // namespace

int RunWithoutWindow(const char* programPath, HeadlessRun run) {
    // Qt's own warnings too must never wait for a reader of standard error.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            WriteOnStandardError(qFormatLogMessage(type, context, message).toStdString());
        });
    int argc = 1;
    char* argv[] = {const_cast<char*>(programPath), nullptr};
    QCoreApplication app(argc, argv);
    // Before the port is opened, so that from then on a signal ends the run
    // through the session's end, which gives the port back.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &app, &QCoreApplication::quit);

    LineSession session;
    session.ReportStats = run.Stats;
    Taps taps;
    const bool saving = run.Saver != nullptr;
    taps.SaveFrames(std::move(run.Saver));
    const auto say = [](const QString& message) { TellUser(message.toStdString()); };
    QObject::connect(&session, &LineSession::Warned, say);
    QObject::connect(&taps, &Taps::Warned, say);
    QString failure;
    // Queued: the session must not end under the handler that failed.
    QObject::connect(
        &session, &LineSession::FatalError, &app,
        [&](const QString& message) {
            failure = message;
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);

    // The views the window would show, drawn only for a frame a tap keeps:
    // the renderer writes both, and the frame saver takes the small one.
    QImage picture1(FrameWidth, FrameHeight, QImage::Format_RGB32);
    QImage picture2(FrameWidth * ZoomFactor, FrameHeight * ZoomFactor, QImage::Format_RGB32);
    if (saving)
        QObject::connect(&session, &LineSession::FrameComplete, &taps, [&] {
            // The frame's time is its start's, as the decoder read it.
            const double frameTime = session.Decoder.LastStartTime;
            if (!taps.Wants(frameTime)) return;
            RenderFrame(FrameBuf, Describe(picture1), Describe(picture2));
            taps.FrameShown(picture1, frameTime);
        });

    // A recording is stepped through frame by frame, a turn of the event
    // loop each, as fast as it goes: played flat out, a read of many frames
    // would show only its last, and each is one the window would have shown.
    QTimer stepper;
    stepper.setInterval(0);
    try {
        if (run.Play.empty()) {
            try {
                session.Load(run.Line.Port, run.Line.Baud);
            } catch (const SerialError&) {
                // A service started again and again while the camera is
                // unplugged must not leave an empty recording each time.
                if (run.Recorder) run.Recorder->Abandon();
                throw;
            }
            // Nothing is read before the event loop runs: the first read is recorded.
            session.RecordLine(std::move(run.Recorder));
            TellUser("reading " + PrintableText(run.Line.Port) + " at " +
                     std::to_string(run.Line.Baud) +
                     " baud with no window; Ctrl+C or SIGTERM ends it");
        } else {
            session.Load(std::string(), run.Line.Baud);
            session.PlayRecording(run.Play);
            RecordingPlayer* player = session.Player();
            player->Pause();
            QObject::connect(&stepper, &QTimer::timeout, player, &RecordingPlayer::StepForward);
            QObject::connect(
                player, &RecordingPlayer::Ended, &app,
                [&] {
                    stepper.stop();
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            stepper.start();
        }
    } catch (const std::exception& e) {
        TellUser(e.what());
        return 1;
    }
    QCoreApplication::exec();
    session.Unload();
    if (failure.isEmpty()) return 0;
    TellUser(failure.toStdString());
    return 1;
}
