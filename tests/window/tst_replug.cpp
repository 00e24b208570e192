// The window across the loss of its line, through real pseudo-terminals:
// a USB adapter pulled and plugged back (its line hung up, then the same
// device again) and one that comes back as another device (the line's other
// side gone, the by-id style symlink re-pointed at a new line).

#include "tests/support/PortChecks.h"
#include "tests/support/WindowChecks.h"

#include "window/WindowTitle.h"

#include <QtTest>

#include <filesystem>
#include <memory>
#include <sys/file.h>

namespace {

/// Points link at target in one step, as udev replaces its links.
void PointLink(const std::string& link, const std::string& target) {
    const std::string next = link + ".next";
    std::filesystem::remove(next);
    std::filesystem::create_symlink(target, next);
    std::filesystem::rename(next, link);
}

/// True when the decoder is inside a frame and has stored pixels of it.
bool Collected(const DecoderState& state, int pixels) {
    return state.InFrame && state.PixelRow == FrameHeight - 1 - pixels / FrameWidth &&
           state.PixelCol == FrameWidth - 1 - pixels % FrameWidth;
}

QString WentAway(const std::string& port) {
    return "serialcam: " + QString::fromStdString(port) +
           " went away; waiting for it to come back\n";
}

QString IsBack(const std::string& port) {
    return "serialcam: " + QString::fromStdString(port) + " is back\n";
}

} // namespace

class TestReplug : public QObject {
    Q_OBJECT
  private slots:
    void backAfterLoss_data();
    void backAfterLoss();
    void closedWhileWaiting();
    void anotherLineUnderTheName();
};

void TestReplug::backAfterLoss_data() {
    /// The line hung up and back as the same device, meanwhile held by
    /// another program; else its other side closes and the link is
    /// re-pointed at another line.
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("other side closed, link re-pointed at a new line") << false;
    QTest::newRow("hung up, the same line again") << true;
}

void TestReplug::backAfterLoss() {
    QFETCH(bool, hangUp);
    if (hangUp && geteuid() != 0) QSKIP("hanging up a line takes root; not tested");
    QTemporaryDir dir;
    const std::string link = dir.filePath(LinkName("usb-Camera-if00")).toStdString();
    Pty first;
    Pty second; // made now, so it cannot take the first one's number
    PointLink(link, first.SlavePath());
    Pty& back = hangUp ? first : second;

    StderrCapture err;
    double now = 100;
    Form1 form(link, [&now] { return now; });
    QSignalSpy failed(&form, &Form1::FatalError);
    form.show();
    // The lock is named after the device, where /var/lock can be written,
    // and after the link, as cu names it.
    const bool locks = QFile::exists(LockFileOf(first.SlavePath()));
    QCOMPARE(QFile::exists(LockFileOf(link)), locks);

    const Bytes a = RandomPixels(FramePixels, 20);
    first.Write(Framed(a));
    QTRY_VERIFY(ShowsFrame(form, a));
    // Half of the next frame, then the line goes away. Its pixels hold no
    // start marker, so the rest of it, sent later, cannot open a frame.
    now = 101;
    Bytes b = RandomPixels(FramePixels, 21);
    std::replace(b.begin(), b.end(), std::uint8_t(FrameStart), std::uint8_t(FrameStart - 1));
    const Bytes bFrame = Framed(b);
    constexpr int Half = 3000;
    first.Write(std::span(bFrame).first(Half));
    QTRY_VERIFY(Collected(form.Session().Decoder, Half - 1));
    Fd holder;
    if (hangUp) {
        // Another program takes the line the moment the viewer lets go of
        // it, before its first try to open it again: it is simply waited for.
        connect(&form.Session().Port(), &SerialPort::LineDropped, [&] {
            holder = Fd(::open(first.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (holder.Value >= 0 && flock(holder.Value, LOCK_EX | LOCK_NB) != 0) holder.Close();
        });
        const int error = HangUp(first.SlavePath());
        if (error == EPERM || error == EBUSY)
            QSKIP("hanging up a line takes CAP_SYS_ADMIN; not tested");
        QCOMPARE(error, 0);
    } else {
        // Its link goes with it, as udev removes it: the line's number may
        // go to any program's new line at once.
        first.CloseMaster();
        std::filesystem::remove(link);
    }
    QTRY_VERIFY(form.Session().Port().Waiting());
    QTRY_COMPARE(err.Text(), WentAway(link));
    if (hangUp) QVERIFY2(holder.Value >= 0, "the other program got the line");
    const double cpuBefore = CpuSeconds();
    QTest::qWait(2000);
    const double cpu = CpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.2, qPrintable(QString("%1 s of CPU in 2 s of waiting").arg(cpu)));
    // Still waiting, the last picture and period on show, the old line let go.
    QVERIFY(form.Session().Port().Waiting());
    QVERIFY(ShowsFrame(form, a));
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("1"));
    QCOMPARE(OpenCount(first.SlavePath()), hangUp ? 1 : 0); // the other program's
    // (A closed line's number may go to any other program at once, and its lock with it.)
    if (locks && hangUp) QVERIFY(!QFile::exists(LockFileOf(first.SlavePath())));

    if (hangUp)
        holder.Close();
    else
        PointLink(link, second.SlavePath());
    QTRY_VERIFY(!form.Session().Port().Waiting());
    QCOMPARE(err.Text(), WentAway(link) + IsBack(link));
    QCOMPARE(OpenCount(back.SlavePath()), 1);
    if (locks) QVERIFY(QFile::exists(LockFileOf(back.SlavePath())));

    // The rest of the half frame, its pixels and end marker, then the
    // start of the next frame: the rest is searched for a start marker and
    // never drawn as a frame.
    now = 104;
    const Bytes c = RandomPixels(FramePixels, 22);
    const Bytes cFrame = Framed(c);
    constexpr int Start = 100;
    back.Write(Bytes(bFrame.begin() + Half, bFrame.end()) +
               Bytes(cFrame.begin(), cFrame.begin() + Start));
    QTRY_VERIFY(Collected(form.Session().Decoder, Start - 1));
    QVERIFY(ShowsFrame(form, a));
    // The period goes on from the last start before the loss.
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("3"));
    back.Write(std::span(cFrame).subspan(Start));
    QTRY_VERIFY(ShowsFrame(form, c));
    // The counters saw the loss as the decoder did: the half frame cut, its rest outside frames.
    QCOMPARE(form.Session().Stats.Cut, std::uint64_t(1));
    QCOMPARE(form.Session().Stats.Whole, std::uint64_t(2));
    QCOMPARE(form.Session().Stats.BytesOutside, std::uint64_t(bFrame.size() - Half));

    QCOMPARE(failed.count(), 0);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(widget == &form || !widget->isVisible(), "no other window, no message box");
    QCOMPARE(err.Text(), WentAway(link) + IsBack(link));
}

void TestReplug::closedWhileWaiting() {
    QTemporaryDir dir;
    const std::string link = dir.filePath(LinkName("ttyCamera")).toStdString();
    Pty first;
    Pty second;
    PointLink(link, first.SlavePath());

    StderrCapture err;
    Form1 form(link);
    QSignalSpy failed(&form, &Form1::FatalError);
    form.show();
    const Bytes pixels = RandomPixels(FramePixels, 23);
    first.Write(Framed(pixels));
    QTRY_VERIFY(ShowsFrame(form, pixels));
    first.CloseMaster();
    std::filesystem::remove(link);
    QTRY_VERIFY(form.Session().Port().Waiting());

    QVERIFY(form.close());
    QVERIFY(!form.Session().Port().Waiting());
    QVERIFY(!form.Session().Port().PortOpen());
    // The port comes back after the window closed: nothing takes it.
    PointLink(link, second.SlavePath());
    QTest::qWait(3 * SerialPort::RetryInterval.count());
    QCOMPARE(OpenCount(second.SlavePath()), 0);
    QCOMPARE(OpenCount(first.SlavePath()), 0);
    QVERIFY(!QFile::exists(LockFileOf(second.SlavePath())));
    QCOMPARE(err.Text(), WentAway(link));
    QCOMPARE(failed.count(), 0);
}

void TestReplug::anotherLineUnderTheName() {
    // The camera's line closes and the user's next terminal window gets
    // its number: the window says so once and goes on waiting.
    auto first = std::make_unique<Pty>();
    const std::string path = first->SlavePath();
    StderrCapture err;
    Form1 form(path);
    form.show();
    // The next terminal under the number must be a new node, not one made
    // in the same tick of the clock that stamps it.
    WaitPastChangeOf(path);
    first.reset();
    QTRY_VERIFY(form.Session().Port().Waiting());
    std::vector<std::unique_ptr<Pty>> spare;
    std::unique_ptr<Pty> next;
    for (int i = 0; i < 64 && !next; ++i) {
        auto pty = std::make_unique<Pty>();
        (pty->SlavePath() == path ? next : spare.emplace_back()) = std::move(pty);
    }
    if (!next) QSKIP("another program took the line's number first");
    const QString other = "serialcam: " + QString::fromStdString(path) +
                          " now leads to another device, not the camera's (a new "
                          "pseudo-terminal): left alone; still waiting for the camera\n";
    // Other programs' terminals may have had the number on the way; once
    // the new one holds it, it is said once.
    QTRY_VERIFY2(err.Text().startsWith(WentAway(path) + other), qPrintable(err.Text()));
    QTest::qWait(SerialPort::RetryInterval.count() + 100);
    const QString said = err.Text();
    QTest::qWait(3 * SerialPort::RetryInterval.count());
    QCOMPARE(err.Text(), said);
    QCOMPARE(QString(said).remove(WentAway(path)).remove(other), QString());
    QVERIFY(form.Session().Port().Waiting());
    QCOMPARE(OpenCount(path), 0);
    QCOMPARE(form.windowTitle(), "Form1 \u2014 " + ShortPortName(path) +
                                     " now leads to another device; waiting for the camera's");
    // The stranger goes: the name leads to nothing, and only the camera's line is waited for.
    next.reset();
    const QString away = "Form1 \u2014 " + ShortPortName(path) + " went away; waiting for it";
    QTRY_VERIFY(form.windowTitle() == away || QFile::exists(QString::fromStdString(path)));
    if (form.windowTitle() != away) QSKIP("another program took the line's number again");
    QCOMPARE(form.Session().Port().Current(), SerialPort::State::Away);
}

QTEST_MAIN(TestReplug)
#include "tst_replug.moc"
