#pragma once
// Speed -> Find Speed, and the panel's offer when bytes come but no
// pictures: the Speed menu's rates tried on the port in use, each for as
// long as its bytes take to decide (core/line/SpeedFinder), only reading;
// the speed at which whole frames come is offered, and the line goes back
// to its own speed when none fits or the user keeps it. A port served over
// rfc2217:// is asked to take each speed on the connection in use, and its
// bytes are judged once the server answered; a socket:// one cannot be.

#include "core/line/SpeedFinder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class LineSession;
class NetworkSource;
class PortChoice;
class QProgressDialog;
class QWidget;

class SpeedSearch : public QObject {
    Q_OBJECT
  public:
    /// Tries speeds on session's port; the speed kept goes through choice,
    /// as one chosen in the Speed menu would (remembered, checked).
    SpeedSearch(LineSession& session, PortChoice* choice, QWidget* window);
    ~SpeedSearch() override;

    /// Starts trying, fastest first (their verdicts come soonest), while the
    /// port is up; Warned says why not otherwise.
    void Start();
    /// Stops trying; the line goes back to the speed it had.
    void Cancel();
    bool Running() const { return running_; }

    /// Takes baud for the line (after it was found), or the speed it had (0).
    void Use(int baud);

    /// Said with the speed found, or 0 when none fits; by default a box asks
    /// whether to use it and calls Use. Tests answer without one.
    std::function<void(int found)> Offer;

  signals:
    /// The search could not start or go on; message says why, for the user.
    void Warned(const QString& message);
    /// The search ended: the speed that fits, 0 for none, -1 cancelled.
    void Finished(int found);

  private:
    void TryNext();
    void Finish();
    void Stop();
    /// The line back at the speed it had, or waited for at it.
    void GiveBack();
    /// Asks the server for rate; its bytes are judged once it answered.
    void TryRemote(NetworkSource& network, int rate);

    LineSession& session_;
    /// None once the session is gone: the window that holds both may take
    /// it down first.
    QPointer<LineSession> sessionLeft_;
    PortChoice* choice_;
    QWidget* window_;
    std::string path_;
    int ownBaud_ = 0;
    bool running_ = false;
    std::vector<int> rates_; ///< still to try, the next last
    std::vector<SpeedTried> tried_;
    int observer_ = 0;
    bool answering_ = false; ///< the server has yet to answer the speed asked
    QTimer listen_;
    QProgressDialog* progress_ = nullptr;
};
