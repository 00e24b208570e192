#pragma once
// The context menu's Port submenu: the machine's serial ports, listed afresh
// each time it opens as a choice of one, the one in use checked, the ports
// used lately that are still there (pseudo-terminals among them), Other
// port... for any path, and a Speed submenu of the common rates, a choice of
// one as well.

#include <QMenu>

class QActionGroup;

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PortMenu : public QMenu {
    Q_OBJECT
  public:
    /// Lists the ports ListPorts finds under sysRoot and devRoot.
    explicit PortMenu(QWidget* parent, std::filesystem::path sysRoot = "/sys",
                      std::filesystem::path devRoot = "/dev");

    /// The port and speed in use, to be checked; an empty port for none.
    /// A port set here stays in the menu afterwards while its path is there.
    void SetCurrent(const std::string& port, int baud);

    /// How many ports used lately the menu keeps.
    static constexpr std::size_t RecentCount = 5;

    /// The speeds offered, the camera's among them.
    static const int CommonRates[8];

    QMenu* Speed;
    QAction* Other;
    /// Speed -> Find Speed: raises FindSpeedWanted.
    QAction* FindSpeed;

    /// What Other port... asks: a path, or nullopt when the user cancels.
    /// A dialog over the menu's parent unless replaced (tests answer without one).
    std::function<std::optional<std::string>()> AskOtherPort;

  signals:
    void PortChosen(const QString& path);
    void SpeedChosen(int baud);
    /// The user asked for the line's speed to be found.
    void FindSpeedWanted();

  private:
    void ListPortsNow();
    void ListSpeeds();

    /// A checkable item, one of its group's, added to the menu given (in
    /// the Port menu itself, before the separator).
    QAction* AddChoice(QMenu* menu, QActionGroup* group, const QString& text, bool inUse);

    /// The ports listed when the menu last opened, and their owner; one of
    /// them at a time, so they are drawn as radio items.
    QActionGroup* portGroup_ = nullptr;
    QActionGroup* speedGroup_ = nullptr; ///< owns the Speed menu's items
    QAction* separator_;
    QAction* speedSeparator_; ///< in the Speed menu, between the speeds and Find Speed
    std::filesystem::path sysRoot_;
    std::filesystem::path devRoot_;
    std::string port_;
    std::vector<std::string> recent_; ///< the ports set current, latest first
    QString typed_;                   ///< what Other Port... was given last
    int baud_ = 0;
};
