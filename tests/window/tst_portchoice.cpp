// The window's line beyond the pictures, through real pseudo-terminals:
// another port chosen in the context menu, the title while no pictures
// come, the menu from the keyboard, and what a screen reader is told.

#include "line/LineWatch.h"
#include "line/network/NetworkSource.h"
#include "tests/support/NetworkServer.h"
#include "tests/support/PortChecks.h"
#include "tests/support/WindowChecks.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/WindowTitle.h"

#include <QAccessible>
#include <QMessageBox>
#include <QtTest>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>

namespace {

/// Chooses path in the Port menu as Other Port... does.
void ChooseOther(Form1& form, const std::string& path) {
    form.findChild<PortMenu*>("Ports")->AskOtherPort = [path] {
        return std::optional<std::string>(path);
    };
    form.findChild<PortMenu*>("Ports")->Other->trigger();
}

/// The title's words, with the port's short name.
QString Title(const char* what, const std::string& port) {
    return QString(what).arg(ShortPortName(port));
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
    void wrongPortKeepsThePictures_data();
    void wrongPortKeepsThePictures();
    void recentPortsStayInTheMenu();
    void networkPortChosen();
    void unwritableSettingsSaidInTheWindow();
    void titleSaysWhatTheLineDoes();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void namesForAScreenReader();
};

void TestPortChoice::switchingPorts() {
    Pty first, second;
    Form1 form(first.SlavePath());
    form.Session().ReportStats = true;
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy opened(form.findChild<PortChoice*>("Choice"), &PortChoice::Opened);
    form.show();
    const bool locks = QFile::exists(LockFileOf(first.SlavePath()));
    const Bytes a = RandomPixels(FramePixels, 31);
    QVERIFY(first.Write(Framed(a)));
    QTRY_VERIFY(ShowsFrame(form, a));
    // Half a frame, then the other port: the half is cut, never drawn.
    const Bytes half = Framed(RandomPixels(FramePixels, 32));
    QVERIFY(first.Write(std::span(half).first(3000)));
    QTRY_COMPARE(form.Session().Stats.BytesReceived, std::uint64_t(6914 + 3000));

    StderrCapture err;
    ChooseOther(form, second.SlavePath());
    // --stats tells each line's figures when it is let go, the half frame cut.
    QCOMPARE(err.Text(), QString::fromStdString("serialcam: " + first.SlavePath() +
                                                " at 115200 baud: 9914 bytes, 1 whole frame, 0 "
                                                "short, 0 long, 1 cut, 0 bytes outside frames\n"));
    QCOMPARE(OpenCount(first.SlavePath()), 0);
    QCOMPARE(OpenCount(second.SlavePath()), 1);
    if (locks) {
        QVERIFY(!QFile::exists(LockFileOf(first.SlavePath())));
        QVERIFY(QFile::exists(LockFileOf(second.SlavePath())));
    }
    // The half was cut, and the figures are the new line's alone.
    QVERIFY(!form.Session().Decoder.InFrame);
    QCOMPARE(form.Session().Stats.BytesReceived, std::uint64_t(0));
    QCOMPARE(form.Session().Stats.Cut, std::uint64_t(0));
    QCOMPARE(opened.count(), 1);
    QVERIFY(ShowsFrame(form, a)); // until the new port's first frame
    const Bytes b = RandomPixels(FramePixels, 33);
    QVERIFY(second.Write(Framed(b)));
    QTRY_VERIFY(ShowsFrame(form, b));
    QCOMPARE(form.Session().Stats.Whole, std::uint64_t(1));
    QCOMPARE(form.Session().Stats.BytesReceived, std::uint64_t(6914));

    // One that cannot be opened: said in a box that does not end anything,
    // and the window stays on the line it had.
    const std::string missing = "/dev/serialcam-no-such-port";
    ChooseOther(form, missing);
    QCOMPARE(warned.count(), 1);
    QVERIFY2(warned[0][0].toString().contains(QString::fromStdString(missing)),
             qPrintable(warned[0][0].toString()));
    QVERIFY(form.isVisible());
    QCOMPARE(form.Session().Port().Path(), second.SlavePath());
    QCOMPARE(OpenCount(second.SlavePath()), 1);
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QVERIFY(ShowsFrame(form, b));
    CloseBoxes();

    // The same port chosen again is taken afresh.
    ChooseOther(form, second.SlavePath());
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(OpenCount(second.SlavePath()), 1);
    const Bytes c = RandomPixels(FramePixels, 34);
    QVERIFY(second.Write(Framed(c)));
    QTRY_VERIFY(ShowsFrame(form, c));
    QCOMPARE(opened.count(), 2);
}

void TestPortChoice::wrongPortKeepsThePictures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("saying");
    QTest::newRow("missing") << "missing"
                             << "no such device";
    QTest::newRow("a folder") << "folder"
                              << "is not a serial port";
    QTest::newRow("a plain file") << "file"
                                  << "is not a serial port";
    QTest::newRow("held by another program") << "held"
                                             << "in use";
}

void TestPortChoice::wrongPortKeepsThePictures() {
    QFETCH(QString, kind);
    QFETCH(QString, saying);
    Pty camera, other;
    QTemporaryDir dir;
    std::string wrong = "/dev/serialcam-no-such-port";
    Fd holder;
    if (kind == "folder") {
        wrong = dir.path().toStdString();
    } else if (kind == "file") {
        wrong = dir.filePath("camera").toStdString();
        QFile file(QString::fromStdString(wrong));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    } else if (kind == "held") {
        // As picocom and tio hold a port: a lock on the descriptor.
        wrong = other.SlavePath();
        holder = Fd(::open(wrong.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        QVERIFY(holder.Value >= 0 && ::flock(holder.Value, LOCK_EX | LOCK_NB) == 0);
    }
    Form1 form(camera.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy opened(form.findChild<PortChoice*>("Choice"), &PortChoice::Opened);
    form.show();
    const bool locks = QFile::exists(LockFileOf(camera.SlavePath()));
    const Bytes a = RandomPixels(FramePixels, 41);
    QVERIFY(camera.Write(Framed(a)));
    QTRY_VERIFY(ShowsFrame(form, a));
    // The choice fails inside a frame, which still ends on the same line.
    const Bytes b = RandomPixels(FramePixels, 42);
    const Bytes framed = Framed(b);
    QVERIFY(camera.Write(std::span(framed).first(3000)));
    QTRY_COMPARE(form.Session().Stats.BytesReceived, std::uint64_t(6914 + 3000));

    ChooseOther(form, wrong);
    QCOMPARE(warned.count(), 1);
    const QString message = warned[0][0].toString();
    QVERIFY2(message.contains(saying) &&
                 message.endsWith("Still on " + QString::fromStdString(camera.SlavePath()) + "."),
             qPrintable(message));
    QCOMPARE(opened.count(), 0);
    QCOMPARE(form.Session().Port().Path(), camera.SlavePath());
    QVERIFY(form.Session().Port().PortOpen() && !form.Session().Port().Waiting());
    QCOMPARE(OpenCount(camera.SlavePath()), 1);
    QCOMPARE(OpenCount(wrong), kind == "held" ? 1 : 0);
    if (locks) {
        QVERIFY(QFile::exists(LockFileOf(camera.SlavePath())));
        if (kind == "held") QVERIFY(!QFile::exists(LockFileOf(wrong)));
    }
    QCOMPARE(form.windowTitle(), QString("Form1"));

    QVERIFY(camera.Write(std::span(framed).subspan(3000)));
    QTRY_VERIFY(ShowsFrame(form, b));
    const Bytes c = RandomPixels(FramePixels, 43);
    QVERIFY(camera.Write(Framed(c)));
    QTRY_VERIFY(ShowsFrame(form, c));
    QCOMPARE(form.Session().Stats.Whole, std::uint64_t(3));
    QCOMPARE(form.Session().Stats.Cut, std::uint64_t(0));
    QCOMPARE(form.windowTitle(), QString("Form1"));
    CloseBoxes();
}

void TestPortChoice::unwritableSettingsSaidInTheWindow() {
    // A folder where the settings file goes: the port chosen opens, and the
    // window says, once, that it will not be there at the next start.
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath("serialcam/serialcam.ini"));
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    Pty first, second;
    // A link of the user's is remembered whatever it leads to.
    const std::string link = config.filePath("camera").toStdString();
    QVERIFY(::symlink(second.SlavePath().c_str(), link.c_str()) == 0);
    Form1 form(first.SlavePath());
    form.findChild<PortChoice*>("Choice")->RememberChoices = true;
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    ChooseOther(form, link);
    QCOMPARE(form.Session().Port().Path(), link);
    QCOMPARE(warned.count(), 1);
    QVERIFY2(warned[0][0].toString().contains("serialcam.ini") &&
                 warned[0][0].toString().contains("not a file"),
             qPrintable(warned[0][0].toString()));
    CloseBoxes();
    ChooseOther(form, first.SlavePath());
    ChooseOther(form, link);
    QCOMPARE(warned.count(), 1);
    qunsetenv("XDG_CONFIG_HOME");
}

void TestPortChoice::recentPortsStayInTheMenu() {
    Pty first, second;
    Form1 form(first.SlavePath());
    form.show();
    ChooseOther(form, second.SlavePath());
    // What the Port menu lists when it opens, path by check.
    const auto listed = [&form] {
        emit form.findChild<PortMenu*>("Ports")->aboutToShow();
        QMap<QString, bool> items;
        for (QAction* action : form.findChild<PortMenu*>("Ports")->actions())
            if (action->isCheckable()) items[action->text()] = action->isChecked();
        return items;
    };
    const QString firstPath = QString::fromStdString(first.SlavePath());
    const QString secondPath = QString::fromStdString(second.SlavePath());
    QMap<QString, bool> items = listed();
    QVERIFY2(items.contains(firstPath) && !items[firstPath], qPrintable(items.keys().join(' ')));
    QVERIFY(items.value(secondPath));

    // Back to the first without typing its path.
    for (QAction* action : form.findChild<PortMenu*>("Ports")->actions())
        if (action->text() == firstPath) action->trigger();
    QCOMPARE(form.Session().Port().Path(), first.SlavePath());
    const Bytes a = RandomPixels(FramePixels, 44);
    QVERIFY(first.Write(Framed(a)));
    QTRY_VERIFY(ShowsFrame(form, a));
    items = listed();
    QVERIFY(items.value(firstPath) && items.contains(secondPath) && !items[secondPath]);

    // A pseudo-terminal that is gone is listed no more.
    second.CloseMaster();
    QTRY_VERIFY(!QFile::exists(secondPath));
    items = listed();
    // Another test's terminal may take the number at once; it is there then.
    if (QFile::exists(secondPath)) QSKIP("another program took the closed terminal's number");
    QVERIFY2(!items.contains(secondPath), qPrintable(items.keys().join(' ')));
    QVERIFY(items.value(firstPath));
}

void TestPortChoice::networkPortChosen() {
    if (!Have("ser2net")) QSKIP("needs ser2net (scripts/deps.sh installs it)");
    Pty camera, remote;
    Server serving("telnet", remote.SlavePath());
    QVERIFY(serving.Start());
    Form1 form(camera.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy opened(form.findChild<PortChoice*>("Choice"), &PortChoice::Opened);
    form.show();
    const Bytes a = RandomPixels(FramePixels, 61);
    QVERIFY(camera.Write(Framed(a)));
    QTRY_VERIFY(ShowsFrame(form, a));

    // Nothing listening: said, and the window stays on its line.
    const int nothing = FreePort();
    ChooseOther(form, "socket://127.0.0.1:" + std::to_string(nothing));
    QTRY_COMPARE(warned.count(), 1);
    const QString refused = warned[0][0].toString();
    QVERIFY2(refused.startsWith(QString("nothing listens on 127.0.0.1:%1").arg(nothing)) &&
                 refused.endsWith("Still on " + QString::fromStdString(camera.SlavePath()) + "."),
             qPrintable(refused));
    QCOMPARE(opened.count(), 0);
    QVERIFY(!form.Session().Network());
    QCOMPARE(form.Session().Port().Path(), camera.SlavePath());
    CloseBoxes();

    // The port served: the camera's line is let go once the connection is made.
    const std::string address = serving.Address().toStdString();
    ChooseOther(form, address);
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(form.Session().Network());
    QVERIFY(!form.Session().Port().PortOpen());
    QCOMPARE(OpenCount(camera.SlavePath()), 0);
    const Bytes b = RandomPixels(FramePixels, 62);
    QVERIFY(remote.Write(Framed(b)));
    QTRY_VERIFY(ShowsFrame(form, b));

    // The server stopped: the line gone away, named HOST:PORT; back, the pictures go on.
    serving.Stop();
    const QString away =
        WindowTitle(QString("127.0.0.1:%1 went away; waiting for it").arg(serving.Port()));
    QTRY_COMPARE(form.windowTitle(), away);
    QVERIFY(ShowsFrame(form, b));
    QVERIFY(serving.Start());
    QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), QString("Form1"), 10000);
    const Bytes c = RandomPixels(FramePixels, 63);
    QVERIFY(remote.Write(Framed(c)));
    QTRY_VERIFY(ShowsFrame(form, c));

    // Back to the camera's port from the recent ports, the address listed there too.
    emit form.findChild<PortMenu*>("Ports")->aboutToShow();
    QAction* back = nullptr;
    bool addressListed = false;
    for (QAction* action : form.findChild<PortMenu*>("Ports")->actions()) {
        if (action->text() == QString::fromStdString(camera.SlavePath())) back = action;
        if (action->text() == QString::fromStdString(address)) addressListed = action->isChecked();
    }
    QVERIFY(addressListed && back);
    back->trigger();
    QCOMPARE(opened.count(), 2);
    QVERIFY(!form.Session().Network());
    const Bytes d = RandomPixels(FramePixels, 64);
    QVERIFY(camera.Write(Framed(d)));
    QTRY_VERIFY(ShowsFrame(form, d));
    QCOMPARE(warned.count(), 1);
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
    emit form.findChild<PortMenu*>("Ports")->SpeedChosen(57600);
    QVERIFY(form.Session().Port().Waiting());
    QCOMPARE(form.Session().Port().Baud(), 57600);
    QCOMPARE(form.windowTitle(), Title("Form1 \u2014 %1 went away; waiting for it", port));

    // A port chosen that fails leaves the line waited for.
    ChooseOther(form, "/dev/serialcam-no-such-port");
    QVERIFY(form.Session().Port().Waiting());
    QCOMPARE(form.Session().Port().Path(), port);
    QCOMPARE(form.windowTitle(), Title("Form1 \u2014 %1 went away; waiting for it", port));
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
    QTRY_VERIFY(form.findChild<QMenu*>("ContextMenu")->isVisible());
    form.findChild<QMenu*>("ContextMenu")->hide();

    // And anywhere in the window by the mouse, here beside the labels.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(140, 150),
                            form.mapToGlobal(QPoint(140, 150)));
    QApplication::sendEvent(&form, &click);
    QTRY_VERIFY(form.findChild<QMenu*>("ContextMenu")->isVisible());
    form.findChild<QMenu*>("ContextMenu")->hide();
}

void TestPortChoice::namesForAScreenReader() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QVERIFY(!name(form.findChild<PictureView*>("Picture1")).isEmpty());
    QVERIFY(!name(form.findChild<PictureView*>("Picture2")).isEmpty());
    QVERIFY(name(form.findChild<PictureView*>("Picture1")) !=
            name(form.findChild<PictureView*>("Picture2")));
    // The period is said as shown, with what it is.
    QCOMPARE(name(form.findChild<QLabel*>("Label1")), form.findChild<QLabel*>("Label1")->text());
    QVERIFY(!QAccessible::queryAccessibleInterface(form.findChild<QLabel*>("Label1"))
                 ->text(QAccessible::Description)
                 .isEmpty());
    // Every item of the context menu and its Port menu.
    for (QMenu* menu : {form.findChild<QMenu*>("ContextMenu"),
                        static_cast<QMenu*>(form.findChild<PortMenu*>("Ports"))}) {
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
