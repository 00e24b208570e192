#pragma once
// Start Recording... and Stop Recording in the context menu: the line's
// bytes recorded from the window, by the same recorder and with the same
// refusals as --record, and a small mark in the window while it records.

#include <QObject>
#include <QString>

#include <functional>

class LineSession;
class QAction;
class QLabel;
class QWidget;

class LineRecording : public QObject {
    Q_OBJECT
  public:
    /// The actions for window's menu; the mark is a child of window.
    LineRecording(LineSession& session, QWidget* window);

    QAction* Start; ///< Start Recording...: asks for a file and records into it
    QAction* Stop;  ///< Stop Recording
    /// "● REC" in the window's corner while a recording is made; hidden
    /// otherwise, so the window looks as it always did.
    QLabel* Mark;

    /// What Start Recording... asks: a file's path, or empty when the user
    /// cancels. A dialog in Folder() unless replaced (tests answer without one).
    std::function<QString()> AskPath;

    /// Where the dialog opens: the folder last recorded into in this run,
    /// else the user's Videos folder, else Documents, else home.
    QString Folder() const;

    /// Records into path (appended to, as --record does); Warned says why not.
    void StartInto(const QString& path);

  signals:
    /// A recording could not be started; message says why, for the user.
    void Warned(const QString& message);

  private:
    /// The actions and the mark follow whether the session records.
    void Follow();

    LineSession& session_;
    QString lastFolder_;
};
