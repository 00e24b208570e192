#pragma once
// The box shown when the port cannot be opened at start, and the ports it
// offers instead.

#include "line/choice/PortList.h"

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

/// The ports the start box offers, and the one chosen for the user.
struct PortOffer {
    std::vector<PortInfo> Ports;
    /// Into Ports: the only USB adapter, else the first port; never the one
    /// that failed. -1 for none.
    int Chosen = -1;
};

/// What to offer when failed (a path as the user gave it; empty for none)
/// could not be opened, from ports listed under devRoot.
PortOffer OfferPorts(std::vector<PortInfo> ports, const std::string& failed,
                     const std::filesystem::path& devRoot);

/// The box shown when the port cannot be opened at start: why, the ports to
/// open instead (or a path typed), and Open Without Port. Closed any other
/// way (Close, Escape, the stop signals), it ends the program.
class StartBox : public QDialog {
    Q_OBJECT
  public:
    enum class Answer { Quit, Open, WithoutPort };

    StartBox(const QString& message, const PortOffer& offer, QWidget* parent = nullptr);

    /// How the box was left; Quit until it was.
    Answer Given() const { return answer_; }
    /// The port to open after Open: the one chosen, or the path typed.
    std::string ChosenPath() const;

    QComboBox* Port;
    QPushButton* OpenPort;
    QPushButton* WithoutPort;
    QPushButton* Quit;

  private:
    Answer answer_ = Answer::Quit;
    std::vector<PortInfo> ports_;
};
