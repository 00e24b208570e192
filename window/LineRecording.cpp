/*
 * Starts and stops a recording of the session's line from two menu actions, and shows a red mark
 * while one runs. Start asks AskPath for a file, and StartInto hands the session a recorder for
 * it; Stop goes straight to the session. Neither touches the actions or the mark: RecordingChanged
 * leads to Follow, which reads the session, so that a recording begun elsewhere shows as well.
 */
#include "window/LineRecording.h"

#include "line/LineSession.h"
#include "line/recording/LineRecorder.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QWidget>

#include <exception>
#include <memory>

LineRecording::LineRecording(LineSession& session, QWidget* window)
    : QObject(window), Start(new QAction("Start Recor&ding...", this)),
      Stop(new QAction("S&top Recording", this)), Mark(new QLabel("\u25CF REC", window)),
      session_(session) {
    AskPath = [this, window] {
        const QString name =
            "serialcam-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".rec";
        // The recorder appends to a file there already, as --record does:
        // the dialog must not call that replacing it.
        return QFileDialog::getSaveFileName(
            window, "Start Recording", QDir(Folder()).filePath(name),
            "Recordings (*.rec);;All files (*)", nullptr, QFileDialog::DontConfirmOverwrite);
    };
    // AskPath is looked up at each trigger, so one put in its place later is the one asked. An
    // empty path is a cancel and changes nothing.
    connect(Start, &QAction::triggered, this, [this] {
        const QString path = AskPath();
        if (!path.isEmpty()) StartInto(path);
    });
    connect(Stop, &QAction::triggered, &session_, &LineSession::StopRecording);
    connect(&session_, &LineSession::RecordingChanged, this, &LineRecording::Follow);
    // Red on the window's own background, in the corner below the small picture.
    Mark->setTextFormat(Qt::PlainText);
    Mark->setStyleSheet("color: #c00000; font-weight: bold;");
    Mark->setGeometry(30, 290, 100, 20);
    Mark->setAccessibleName("Recording the line");
    Mark->setObjectName("RecordingMark");
    Start->setObjectName("StartRecordingAction");
    Stop->setObjectName("StopRecordingAction");
    // The session may be recording already, and no signal would tell of that.
    Follow();
}

QString LineRecording::Folder() const {
    // The folder may have been removed or unmounted since the last recording, so it is looked at
    // each time.
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return lastFolder_;
    for (const auto place : {QStandardPaths::MoviesLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(place);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

void LineRecording::StartInto(const QString& path) {
    try {
        // The port itself, and every other refusal, as --record's.
        session_.RecordLine(std::make_unique<LineRecorder>(QFile::encodeName(path).toStdString(),
                                                           session_.Port().Path()));
    } catch (const std::exception& e) {
        emit Warned(QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when the recording started: a path that was refused leaves the dialog's next
    // folder as it was.
    lastFolder_ = QFileInfo(path).absolutePath();
}

void LineRecording::Follow() {
    const bool recording = session_.Recording().has_value();
    Start->setEnabled(!recording);
    Stop->setEnabled(recording);
    Mark->setVisible(recording);
    if (recording) Mark->raise();
}
