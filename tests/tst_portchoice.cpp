// The window's line beyond the pictures, through real pseudo-terminals:
// another port chosen in the context menu, the title while no pictures
// come, the menu from the keyboard, and what a screen reader is told.

#include "tests/PortChecks.h"
#include "tests/WindowChecks.h"
#include "window/LineWatch.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"

#include <QAccessible>
#include <QMessageBox>
#include <QtTest>

#include <filesystem>

namespace {

/// Chooses path in the Port menu as Other Port... does.
void ChooseOther(Form1& form, const std::string& path) {
    form.Ports->AskOtherPort = [path] { return std::optional<std::string>(path); };
    form.Ports->Other->trigger();
}

QString Title(const char* what, const std::string& port) {
    return QString(what).arg(QString::fromStdString(port));
}

void CloseBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget)) widget->close();
}

} // namespace

class TestPortChoice : public QObject {
    Q_OBJECT
  private slots:
    void switchingPorts();
    void titleSaysWhatTheLineDoes();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void namesForAScreenReader();
};

void TestPortChoice::switchingPorts() {
    Pty first, second;
    Form1 form(first.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy opened(form.Choice, &PortChoice::Opened);
    form.show();
    const bool locks = QFile::exists(LockFileOf(first.SlavePath()));
    const Bytes a = RandomPixels(FramePixels, 31);
    QVERIFY(first.Write(Framed(a)));
    QTRY_VERIFY(ShowsFrame(form, a));
    // Half a frame, then the other port: the half is cut, never drawn.
    const Bytes half = Framed(RandomPixels(FramePixels, 32));
    QVERIFY(first.Write(std::span(half).first(3000)));
    QTRY_COMPARE(form.Stats.BytesReceived, std::uint64_t(6914 + 3000));

    ChooseOther(form, second.SlavePath());
    QCOMPARE(OpenCount(first.SlavePath()), 0);
    QCOMPARE(OpenCount(second.SlavePath()), 1);
    if (locks) {
        QVERIFY(!QFile::exists(LockFileOf(first.SlavePath())));
        QVERIFY(QFile::exists(LockFileOf(second.SlavePath())));
    }
    // The half was cut, and the figures are the new line's alone.
    QVERIFY(!form.Decoder.InFrame);
    QCOMPARE(form.Stats.BytesReceived, std::uint64_t(0));
    QCOMPARE(form.Stats.Cut, std::uint64_t(0));
    QCOMPARE(opened.count(), 1);
    QVERIFY(ShowsFrame(form, a)); // until the new port's first frame
    const Bytes b = RandomPixels(FramePixels, 33);
    QVERIFY(second.Write(Framed(b)));
    QTRY_VERIFY(ShowsFrame(form, b));
    QCOMPARE(form.Stats.Whole, std::uint64_t(1));
    QCOMPARE(form.Stats.BytesReceived, std::uint64_t(6914));

    // One that cannot be opened: said in a box that does not end anything,
    // and the window goes on with no port.
    const std::string missing = "/dev/serialcam-no-such-port";
    ChooseOther(form, missing);
    QCOMPARE(warned.count(), 1);
    QVERIFY2(warned[0][0].toString().contains(QString::fromStdString(missing)),
             qPrintable(warned[0][0].toString()));
    QVERIFY(form.isVisible());
    QVERIFY(!form.MSComm1.PortOpen());
    QCOMPARE(OpenCount(second.SlavePath()), 0);
    QCOMPARE(form.MSComm1.Current(), SerialPort::State::Closed);
    QCOMPARE(form.windowTitle(), QString("Form1 \u2014 no port: right-click to choose one"));
    QVERIFY(ShowsFrame(form, b));
    CloseBoxes();

    // And back.
    ChooseOther(form, second.SlavePath());
    QCOMPARE(form.windowTitle(), QString("Form1"));
    const Bytes c = RandomPixels(FramePixels, 34);
    QVERIFY(second.Write(Framed(c)));
    QTRY_VERIFY(ShowsFrame(form, c));
    QCOMPARE(opened.count(), 2);
}

void TestPortChoice::titleSaysWhatTheLineDoes() {
    // Each state reached by what the line does, each after the quiet time.
    Pty pty;
    const std::string port = pty.SlavePath();
    Form1 form(port);
    form.show();
    QCOMPARE(form.windowTitle(), QString("Form1"));
    const int quiet = static_cast<int>(LineWatch::QuietTime.count());
    QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), Title("Form1 \u2014 nothing from %1", port),
                              quiet * 2);

    const Bytes frame = Framed(RandomPixels(FramePixels, 35));
    QVERIFY(pty.Write(frame));
    QTRY_COMPARE(form.windowTitle(), QString("Form1"));

    // Bytes, as at a wrong speed: no start marker and no end marker in them.
    QElapsedTimer sending;
    sending.start();
    while (sending.elapsed() < quiet * 2 && form.windowTitle() == QString("Form1")) {
        QVERIFY(pty.Write(Bytes(200, 0x55)));
        QTest::qWait(100);
    }
    QCOMPARE(form.windowTitle(),
             Title("Form1 \u2014 no pictures in what %1 sends (is the speed right?)", port));
    QVERIFY(pty.Write(Bytes{FrameEnd}) && pty.Write(frame)); // pictures again
    QTRY_COMPARE(form.windowTitle(), QString("Form1"));

    pty.CloseMaster();
    QTRY_COMPARE(form.windowTitle(), Title("Form1 \u2014 %1 went away; waiting for it", port));
    // Another speed while the line is away is kept for when it comes back.
    emit form.Ports->SpeedChosen(57600);
    QVERIFY(form.MSComm1.Waiting());
    QCOMPARE(form.MSComm1.Baud(), 57600);
    QCOMPARE(form.windowTitle(), Title("Form1 \u2014 %1 went away; waiting for it", port));

    ChooseOther(form, "/dev/serialcam-no-such-port");
    QCOMPARE(form.windowTitle(), QString("Form1 \u2014 no port: right-click to choose one"));
    CloseBoxes();
}

void TestPortChoice::menuFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
}

void TestPortChoice::menuFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(form.ContextMenu->isVisible());
    form.ContextMenu->hide();

    // And anywhere in the window by the mouse, here beside the labels.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(140, 150),
                            form.mapToGlobal(QPoint(140, 150)));
    QApplication::sendEvent(&form, &click);
    QTRY_VERIFY(form.ContextMenu->isVisible());
    form.ContextMenu->hide();
}

void TestPortChoice::namesForAScreenReader() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QVERIFY(!name(form.Picture1).isEmpty());
    QVERIFY(!name(form.Picture2).isEmpty());
    QVERIFY(name(form.Picture1) != name(form.Picture2));
    // The period is said as shown, with what it is.
    QCOMPARE(name(form.Label1), form.Label1->text());
    QVERIFY(!QAccessible::queryAccessibleInterface(form.Label1)
                 ->text(QAccessible::Description)
                 .isEmpty());
    // Every item of the context menu and its Port menu.
    for (QMenu* menu : {form.ContextMenu, static_cast<QMenu*>(form.Ports)}) {
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(iface->childCount() > 3);
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* item = iface->child(i);
            if (item->role() != QAccessible::Separator)
                QVERIFY2(!item->text(QAccessible::Name).isEmpty(),
                         qPrintable(QString("item %1").arg(i)));
        }
        menu->hide();
    }
}

QTEST_MAIN(TestPortChoice)
#include "tst_portchoice.moc"
