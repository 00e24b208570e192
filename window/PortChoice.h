#pragma once
// Another port or speed, chosen in the Port menu, taken for the window's
// session (a serial port, or one served over the network), and remembered
// for the next start.

#include "line/choice/StartLine.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class LineSession;
class NetworkSource;
class PortMenu;
class SerialPort;

/// Keeps line for the next start when it is a link named or a port of this
/// machine (see LineToRemember); a bare pseudo-terminal is not kept. Returns
/// why it could not be kept the first time that comes in a run, else nothing.
std::string RememberLine(const LineChoice& line);

class PortChoice : public QObject {
    Q_OBJECT
  public:
    /// Takes what menu offers for session; menu shows its line as in use.
    PortChoice(PortMenu* menu, LineSession& session, QObject* parent = nullptr);
    ~PortChoice() override;

    /// Each port opened on the user's choice is remembered for the next
    /// start; off unless set (tests leave the user's settings alone).
    bool RememberChoices = false;

    /// Opens path at baud, and only then lets the current port go; a frame
    /// open on the old one is cut. When path cannot be opened, the current
    /// line stays (or is still waited for), and Warned says why. A network
    /// address is connected to first, without waiting: Opened or Warned
    /// comes later.
    void Choose(const std::string& path, int baud);

    /// Keeps line for the next start (RememberLine); NotRemembered says why not.
    void Remember(const LineChoice& line);

    /// The port's line and speed, checked in the menu; after any change.
    void ShowInUse();

  signals:
    /// The line in use (path at baud) was let go for another, which opened; before Opened.
    void LettingGo(const std::string& path, int baud);
    /// A port opened on the user's choice, with its speed.
    void Opened(const QString& path, int baud);
    /// The port chosen could not be opened; message says why, for the user.
    void Warned(const QString& message);
    /// A line that opened could not be kept for the next start; said once a run.
    void NotRemembered(const QString& message);

  private:
    void ChooseSpeed(int baud);
    void ChooseNetwork(const std::string& path, int baud);
    /// The line in use was let go for path at baud, which is taken now.
    void Taken(const std::string& old, int oldBaud, const std::string& path, int baud);

    PortMenu* menu_;
    LineSession& session_;
    SerialPort& port_;
    std::unique_ptr<NetworkSource> connecting_; ///< a network port chosen, not yet connected
};
