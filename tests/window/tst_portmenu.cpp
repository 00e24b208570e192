// The Port submenu on a made-up machine and the Line... window, as widgets,
// read back through Qt's accessibility interface as a screen reader reads them.

#include "tests/support/FakeMachine.h"
#include "window/LineWindow.h"
#include "window/PortMenu.h"

#include <QAccessible>
#include <QActionGroup>
#include <QtTest>

namespace {

/// The names a screen reader says for a menu's items, separators left out.
QStringList AccessibleItems(QMenu* menu) {
    QStringList names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* item = iface->child(i);
        if (item->role() == QAccessible::Separator) continue;
        QString name = item->text(QAccessible::Name);
        if (item->state().checked) name += " [checked]";
        names << name;
    }
    return names;
}

/// Opens the menu as a click does, so that it lists what is there now.
void Open(QMenu* menu) {
    menu->popup(QPoint(10, 10));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

/// Whether the menu's first items, as many as given, are a choice of one:
/// checkable, in one exclusive group (which the style draws as radio items),
/// one of them checked.
bool ChoiceOfOne(QMenu* menu, int count) {
    const QList<QAction*> items = menu->actions().mid(0, count);
    QActionGroup* group = items.value(0) ? items[0]->actionGroup() : nullptr;
    if (!group || group->exclusionPolicy() != QActionGroup::ExclusionPolicy::Exclusive)
        return false;
    int checked = 0;
    for (QAction* item : items) {
        if (!item->isCheckable() || item->actionGroup() != group) return false;
        checked += item->isChecked();
    }
    return checked == 1;
}

QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

} // namespace

class TestPortMenu : public QObject {
    Q_OBJECT
  private slots:
    void listsPortsAfresh();
    void choosingAPort();
    void otherPortTypedOn();
    void speeds();
    void lineWindow();
};

void TestPortMenu::listsPortsAfresh() {
    FakeMachine machine;
    machine.SerialCoreUart("pnp0/00:00", "serial", "ttyS0", "4");
    machine.Tty("ttyUSB0", machine.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R USB UART", "",
                                             "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R-if00-port0", "ttyUSB0");
    QWidget window;
    PortMenu menu(&window, machine.Sys(), machine.Dev());
    // In use by its kernel name: the adapter is checked all the same.
    menu.SetCurrent((machine.Dev() / "ttyUSB0").string(), 115200);
    Open(&menu);
    QCOMPARE(AccessibleItems(&menu),
             QStringList({"Serial port (ttyS0)", "FTDI FT232R USB UART (ttyUSB0) [checked]",
                          "Other Port...", "Speed"}));
    QVERIFY(ChoiceOfOne(&menu, 2));

    // Plugged in a moment ago: there the next time the menu opens.
    machine.Tty("ttyACM0",
                machine.UsbDevice("1-2", "2341", "0043", "Arduino", "Uno", "", "cdc_acm"));
    Open(&menu);
    QVERIFY(AccessibleItems(&menu).contains("Arduino Uno (ttyACM0)"));

    // A port in use that is none of the machine's is shown, checked.
    menu.SetCurrent("/dev/pts/7", 115200);
    Open(&menu);
    QCOMPARE(AccessibleItems(&menu).first(), QString("/dev/pts/7 [checked]"));
    QVERIFY(ChoiceOfOne(&menu, 4));
    // Chosen, an item is the one checked at once.
    Item(&menu, "Arduino Uno (ttyACM0)")->trigger();
    QCOMPARE(AccessibleItems(&menu).mid(0, 4),
             QStringList({"/dev/pts/7", "Arduino Uno (ttyACM0) [checked]", "Serial port (ttyS0)",
                          "FTDI FT232R USB UART (ttyUSB0)"}));
}

void TestPortMenu::choosingAPort() {
    FakeMachine machine;
    machine.Tty("ttyUSB0",
                machine.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R", "", "ftdi_sio"));
    machine.ById("usb-FTDI_FT232R-if00-port0", "ttyUSB0");
    QWidget window;
    PortMenu menu(&window, machine.Sys(), machine.Dev());
    QSignalSpy chosen(&menu, &PortMenu::PortChosen);
    Open(&menu);
    // The path handed on is the by-id link, as --list gives it.
    Item(&menu, "FTDI FT232R (ttyUSB0)")->trigger();
    menu.AskOtherPort = [] { return std::optional<std::string>("/tmp/ttyCamera"); };
    menu.Other->trigger();
    menu.AskOtherPort = [] { return std::optional<std::string>(); }; // cancelled
    menu.Other->trigger();
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen[0][0].toString(),
             QString::fromStdString(
                 (machine.Dev() / "serial/by-id/usb-FTDI_FT232R-if00-port0").string()));
    QCOMPARE(chosen[1][0].toString(), QString("/tmp/ttyCamera"));

    FakeMachine empty;
    PortMenu none(&window, empty.Sys(), empty.Dev());
    Open(&none);
    QCOMPARE(AccessibleItems(&none),
             QStringList({"No serial ports found", "Other Port...", "Speed"}));
}

/// Types keys into the dialog Other Port... shows, once it has shown, and answers it.
void TypeIntoOtherPort(const QString& keys, int backspaces = 0) {
    QTimer::singleShot(100, [keys, backspaces] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QWidget* edit = dialog->focusWidget();
        QVERIFY(edit);
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, keys);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void TestPortMenu::otherPortTypedOn() {
    // The real dialog, from the keyboard: typing goes on after what is
    // offered, and what was given last is offered next time.
    FakeMachine machine;
    QWidget window;
    PortMenu menu(&window, machine.Sys(), machine.Dev());
    QSignalSpy chosen(&menu, &PortMenu::PortChosen);
    TypeIntoOtherPort("pts/8");
    menu.Other->trigger();
    TypeIntoOtherPort("9", 1);
    menu.Other->trigger();
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen[0][0].toString(), QString("/dev/pts/8"));
    QCOMPARE(chosen[1][0].toString(), QString("/dev/pts/9"));
}

void TestPortMenu::speeds() {
    FakeMachine machine;
    QWidget window;
    PortMenu menu(&window, machine.Sys(), machine.Dev());
    QSignalSpy chosen(&menu, &PortMenu::SpeedChosen);
    menu.SetCurrent("/dev/pts/7", 250000);
    Open(menu.Speed);
    const QStringList items = AccessibleItems(menu.Speed);
    // The speeds, then Find Speed.
    QCOMPARE(items.size(), 10);
    QCOMPARE(items.last(), QString("Find Speed"));
    QVERIFY(items.contains("115200 baud (the camera's)"));
    QVERIFY(items.contains("250000 baud [checked]"));
    QVERIFY(ChoiceOfOne(menu.Speed, 9));
    Item(menu.Speed, "9600 baud")->trigger();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toInt(), 9600);
}

void TestPortMenu::lineWindow() {
    LineFigures figures{"/dev/ttyUSB0", 115200, "pictures arriving", {}, {}};
    double now = 0;
    figures.Stats.TimeBy([&now] { return now; });
    figures.Stats.Received(3);
    figures.Stats.Skipped(3);
    figures.Stats.Started();
    figures.Stats.Ended(100);
    int reads = 0;
    QWidget window;
    LineWindow line(
        [&] {
            ++reads;
            return figures;
        },
        &window);
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    QCOMPARE(line.Value("Port"), QString("/dev/ttyUSB0"));
    QCOMPARE(line.Value("Speed"), QString("115200 baud"));
    QCOMPARE(line.Value("Bytes outside frames"), QString("3"));
    QCOMPARE(line.Value("Bytes per second"), QString("-"));
    QCOMPARE(line.Value("Frames per second"), QString("-"));

    now = 0.6;
    figures.Stats.Received(6914);
    figures.Stats.Started();
    figures.Stats.Ended(6912);
    QTRY_COMPARE(line.Value("Whole frames"), QString("1"));
    QVERIFY(QLocale().toDouble(line.Value("Bytes per second")) > 0);
    QVERIFY(QLocale().toDouble(line.Value("Frames per second")) > 0);
    // Said with its caption by a screen reader.
    QLabel* portValue = nullptr;
    for (QLabel* label : line.findChildren<QLabel*>())
        if (label->text() == "/dev/ttyUSB0") portValue = label;
    QVERIFY(portValue);
    QCOMPARE(QAccessible::queryAccessibleInterface(portValue)->text(QAccessible::Name),
             QString("Port: /dev/ttyUSB0"));

    // Closed, it reads nothing more.
    line.close();
    const int readsWhenClosed = reads;
    QTest::qWait(2 * LineWindow::RefreshInterval.count());
    QCOMPARE(reads, readsWhenClosed);
}

QTEST_MAIN(TestPortMenu)
#include "tst_portmenu.moc"
