#include "window/PortMenu.h"

#include "core/network/NetworkAddress.h"
#include "line/choice/PortList.h"
#include "line/choice/StartLine.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

const int PortMenu::CommonRates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

PortMenu::PortMenu(QWidget* parent, std::filesystem::path sysRoot, std::filesystem::path devRoot)
    : QMenu("&Port", parent), Speed(new QMenu("&Speed", this)),
      Other(new QAction("&Other Port...", this)), FindSpeed(new QAction("&Find Speed", this)),
      sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {
    AskOtherPort = [this, parent]() -> std::optional<std::string> {
        QInputDialog dialog(parent);
        dialog.setWindowTitle("Other Port");
        dialog.setLabelText(
            "The serial port's path: a device such as /dev/ttyUSB0, or a link to one;\n"
            "or one served over the network: rfc2217://HOST:PORT or socket://HOST:PORT:");
        dialog.setTextValue(typed_.isEmpty() ? QString("/dev/") : typed_);
        // The dialog selects its text as it shows, so that typing would
        // replace it: the user types on after what is offered instead.
        if (auto* edit = dialog.findChild<QLineEdit*>())
            QTimer::singleShot(0, edit, [edit] {
                edit->deselect();
                edit->end(false);
            });
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QString path = dialog.textValue().trimmed();
        if (path.isEmpty()) return std::nullopt;
        typed_ = path;
        return path.toStdString();
    };
    connect(Other, &QAction::triggered, this, [this] {
        if (const std::optional<std::string> path = AskOtherPort())
            emit PortChosen(QString::fromStdString(*path));
    });
    // Read when the menu opens, so an adapter plugged in a moment ago is there.
    connect(this, &QMenu::aboutToShow, this, &PortMenu::ListPortsNow);
    connect(Speed, &QMenu::aboutToShow, this, &PortMenu::ListSpeeds);
    separator_ = addSeparator();
    addAction(Other);
    addMenu(Speed);
    speedSeparator_ = Speed->addSeparator();
    Speed->addAction(FindSpeed);
    FindSpeed->setObjectName("FindSpeed");
    connect(FindSpeed, &QAction::triggered, this, &PortMenu::FindSpeedWanted);
    setToolTipsVisible(true);
    ListSpeeds();
}

void PortMenu::SetCurrent(const std::string& port, int baud) {
    port_ = port;
    baud_ = baud;
    if (port.empty()) return;
    // Erasing first keeps each path in the list once. From A, B, C, D, E, setting C gives C, A, B,
    // D, E, while setting F gives F, A, B, C, D and drops E.
    std::erase(recent_, port);
    recent_.insert(recent_.begin(), port);
    if (recent_.size() > RecentCount) recent_.resize(RecentCount);
}

QAction* PortMenu::AddChoice(QMenu* menu, QActionGroup* group, const QString& text, bool inUse) {
    auto* action = new QAction(text, group);
    action->setCheckable(true);
    action->setChecked(inUse);
    menu->insertAction(menu == this ? separator_ : speedSeparator_, action);
    return action;
}

void PortMenu::ListPortsNow() {
    delete portGroup_; // and the items listed last time with it
    portGroup_ = new QActionGroup(this);
    const std::vector<PortInfo> ports = ListPorts(sysRoot_, devRoot_);
    const PortInfo* current = port_.empty() ? nullptr : PortAt(ports, port_, devRoot_);
    // Ports used lately that are none of the machine's (a pseudo-terminal,
    // a link of the user's) are shown while they are there, so that the
    // way back needs no typing; the one in use always, for its check.
    for (const std::string& recent : recent_) {
        const bool inUse = recent == port_;
        std::error_code error;
        // A network address is no file: it is offered as long as it is recent.
        if (PortAt(ports, recent, devRoot_) ||
            (!inUse && !IsNetworkAddress(recent) && !fs::exists(recent, error)))
            continue;
        const QString path = QString::fromStdString(recent);
        QAction* action = AddChoice(this, portGroup_, path, inUse);
        connect(action, &QAction::triggered, this, [this, path] { emit PortChosen(path); });
    }
    for (const PortInfo& port : ports) {
        QAction* action = AddChoice(this, portGroup_, QString::fromStdString(PortMenuName(port)),
                                    &port == current);
        action->setToolTip("<qt>" + QString::fromStdString(port.Path).toHtmlEscaped() + "</qt>");
        const QString path = QString::fromStdString(port.Path);
        connect(action, &QAction::triggered, this, [this, path] { emit PortChosen(path); });
    }
    if (ports.empty()) {
        QAction* none = new QAction("No serial ports found", portGroup_);
        none->setEnabled(false);
        insertAction(separator_, none);
    }
}

void PortMenu::ListSpeeds() {
    delete speedGroup_; // and the speeds listed last time with it
    speedGroup_ = new QActionGroup(this);
    std::vector<int> rates(std::begin(CommonRates), std::end(CommonRates));
    // A speed in use outside the common ones gets its own item, in order: 250000 lands between
    // 230400 and 460800. A baud of 0 adds none.
    if (baud_ > 0 && std::find(rates.begin(), rates.end(), baud_) == rates.end()) {
        rates.push_back(baud_);
        std::sort(rates.begin(), rates.end());
    }
    for (const int rate : rates) {
        QString text = QString::number(rate) + " baud";
        if (rate == CameraBaud) text += " (the camera's)";
        QAction* action = AddChoice(Speed, speedGroup_, text, rate == baud_);
        connect(action, &QAction::triggered, this, [this, rate] { emit SpeedChosen(rate); });
    }
}
