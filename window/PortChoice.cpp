#include "window/PortChoice.h"

#include "core/network/NetworkAddress.h"
#include "core/text/PrintableText.h"
#include "line/LineSession.h"
#include "line/choice/PortList.h"
#include "line/choice/RememberedLine.h"
#include "line/network/NetworkSource.h"
#include "line/port/SerialError.h"
#include "line/port/SerialPort.h"
#include "window/PortMenu.h"

#include <set>

namespace {

/// Why a port chosen could not be opened, and which line the window stays on.
std::string StillOn(std::string why, const std::string& before, bool waiting) {
    if (before.empty()) return why;
    if (!why.empty() && why.back() != '?' && why.back() != '.') why += '.';
    return why + (waiting ? " Still waiting for " : " Still on ") + before + ".";
}

bool Waiting(const LineSource& line) {
    const LineSource::State state = line.SourceState();
    return state == LineSource::State::Away || state == LineSource::State::Stranger;
}

} // namespace

std::string RememberLine(const LineChoice& line) {
    const std::optional<LineChoice> kept = LineToRemember(line, ListPorts("/sys", "/dev"), "/dev");
    if (!kept) return {};
    std::string why;
    SaveRememberedLine(*kept, &why);
    // Once a run in the window, also when reading the settings said it on standard error.
    static std::set<std::string> shown;
    return !why.empty() && shown.insert(why).second ? why : std::string();
}

PortChoice::PortChoice(PortMenu* menu, LineSession& session, QObject* parent)
    : QObject(parent), menu_(menu), session_(session), port_(session.Port()) {
    connect(menu_, &PortMenu::PortChosen, this,
            [this](const QString& path) { Choose(path.toStdString(), session_.Live().Baud()); });
    connect(menu_, &PortMenu::SpeedChosen, this, &PortChoice::ChooseSpeed);
}

PortChoice::~PortChoice() = default;

void PortChoice::Choose(const std::string& path, int baud) {
    connecting_.reset(); // a choice made since wins
    if (IsNetworkAddress(path)) return ChooseNetwork(path, baud);
    const LineSource& live = session_.Live();
    const std::string old = live.Path();
    const int oldBaud = live.Baud();
    const std::string before = PrintableText(old);
    const bool waiting = Waiting(live);
    try {
        port_.Open(path, baud);
    } catch (const SerialError& e) {
        ShowInUse();
        emit Warned(QString::fromUtf8(StillOn(e.what(), before, waiting)));
        return;
    }
    session_.CloseNetwork();
    Taken(old, oldBaud, path, baud);
}

void PortChoice::Taken(const std::string& old, int oldBaud, const std::string& path, int baud) {
    emit LettingGo(old, oldBaud);
    ShowInUse();
    emit Opened(QString::fromStdString(path), baud);
    if (RememberChoices) Remember({path, baud});
}

void PortChoice::ChooseNetwork(const std::string& path, int baud) {
    NetworkSource* inUse = session_.Network();
    if (inUse && inUse->Path() == path) {
        // The server takes one client: a second connection of ours would be refused.
        ChooseSpeed(baud);
        return;
    }
    const LineSource& live = session_.Live();
    const std::string before = PrintableText(live.Path());
    auto source = std::make_unique<NetworkSource>();
    try {
        source->Open(path, baud);
    } catch (const SerialError& e) {
        ShowInUse();
        emit Warned(QString::fromUtf8(StillOn(e.what(), before, false)));
        return;
    }
    // The line in use goes only once the connection is made.
    connect(source.get(), &NetworkSource::Connected, this, [this, path, baud] {
        const LineSource& line = session_.Live();
        const std::string old = line.Path();
        const int oldBaud = line.Baud();
        session_.UseNetwork(std::move(connecting_));
        Taken(old, oldBaud, path, baud);
    });
    connect(source.get(), &NetworkSource::ConnectFailed, this, [this](const QString& sentence) {
        const LineSource& line = session_.Live();
        const bool waiting = Waiting(line);
        connecting_->disconnect(this);
        connecting_->Close();
        connecting_.release()->deleteLater(); // inside its own signal
        ShowInUse();
        emit Warned(QString::fromUtf8(
            StillOn(sentence.toStdString(), PrintableText(line.Path()), waiting)));
    });
    connecting_ = std::move(source);
}

void PortChoice::Remember(const LineChoice& line) {
    const std::string why = RememberLine(line);
    if (!why.empty()) emit NotRemembered(QString::fromUtf8(why));
}

void PortChoice::ChooseSpeed(int baud) {
    if (NetworkSource* network = session_.Network()) {
        // Set on the remote port (or only the pace of a raw one), on the
        // same connection: the server takes one client.
        const int oldBaud = network->Baud();
        const bool up = !Waiting(*network) && network->EverTaken();
        network->SetBaud(baud);
        if (up)
            Taken(network->Path(), oldBaud, network->Path(), baud);
        else
            ShowInUse();
        return;
    }
    // With no line to set it on (none chosen, or one away and waited for),
    // the speed is kept for the line to come.
    const SerialPort::State state = port_.Current();
    if (state != SerialPort::State::Watching && state != SerialPort::State::Paused) {
        port_.SetBaud(baud);
        ShowInUse();
        return;
    }
    Choose(port_.Path(), baud);
}

void PortChoice::ShowInUse() {
    const LineSource& live = session_.Live();
    menu_->SetCurrent(live.Path(), live.Baud());
}
