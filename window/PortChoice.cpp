#include "window/PortChoice.h"

#include "core/text/PrintableText.h"
#include "line/choice/PortList.h"
#include "line/choice/RememberedLine.h"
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

PortChoice::PortChoice(PortMenu* menu, SerialPort& port, QObject* parent)
    : QObject(parent), menu_(menu), port_(port) {
    connect(menu_, &PortMenu::PortChosen, this,
            [this](const QString& path) { Choose(path.toStdString(), port_.Baud()); });
    connect(menu_, &PortMenu::SpeedChosen, this, &PortChoice::ChooseSpeed);
}

void PortChoice::Choose(const std::string& path, int baud) {
    const std::string old = port_.Path();
    const int oldBaud = port_.Baud();
    const std::string before = PrintableText(old);
    const bool waiting = port_.Waiting();
    try {
        port_.Open(path, baud);
    } catch (const SerialError& e) {
        ShowInUse();
        emit Warned(QString::fromUtf8(StillOn(e.what(), before, waiting)));
        return;
    }
    emit LettingGo(old, oldBaud);
    ShowInUse();
    emit Opened(QString::fromStdString(path), baud);
    if (RememberChoices) Remember({path, baud});
}

void PortChoice::Remember(const LineChoice& line) {
    const std::string why = RememberLine(line);
    if (!why.empty()) emit NotRemembered(QString::fromUtf8(why));
}

void PortChoice::ChooseSpeed(int baud) {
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
    menu_->SetCurrent(port_.Path(), port_.Baud());
}
