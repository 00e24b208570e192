// The demo as a new user meets it: the viewer on a simulated camera shows
// live pictures within seconds and ends cleanly, and plays a recording back.

#include "tests/support/WindowChecks.h"
#include "tools/demo/DemoFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

/// The lock file in /var/lock that names the process as its holder; empty
/// when there is none (as where that folder is not writable).
QString LockFileHeldBy(qint64 pid) {
    const QDir locks("/var/lock");
    for (const QString& name : locks.entryList({"LCK..*"}, QDir::Files)) {
        QFile file(locks.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == pid)
            return file.fileName();
    }
    return {};
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT
  private slots:
    void showsLivePictures();
    void replaysARecording();
    void programRunsUntilClosed();
};

void TestDemo::showsLivePictures() {
    SimOptions options; // the device's own pace, 115200 baud
    auto feed = std::make_unique<DemoFeed>(options);
    auto form = std::make_unique<Form1>(feed->PortPath());
    form->show();
    const QImage initial = form->findChild<PictureView*>("Picture1")->Bitmap().copy();
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<PictureView*>("Picture1")->Bitmap() != initial, 5000);
    // A period from the second picture's start on.
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QLabel*>("Label1")->text() != "Label1", 5000);
    const QImage first = form->findChild<PictureView*>("Picture1")->Bitmap().copy();
    // The picture moves.
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<PictureView*>("Picture1")->Bitmap() != first, 5000);

    QVERIFY(form->close());
    form.reset();
    feed.reset(); // the simulated camera stops and its thread ends
}

void TestDemo::replaysARecording() {
    QTemporaryDir folder;
    const QString path = folder.filePath("line.rec");
    const Bytes pixels = RandomPixels(FramePixels, 21);
    const Bytes recording = Framed(pixels);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(recording.data()), qint64(recording.size()));
    file.close();

    auto feed = std::make_unique<DemoFeed>(
        ParseSimOptions({"--replay", path.toStdString(), "--loop", "--baud", "0"}));
    Form1 form(feed->PortPath());
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(form, pixels), 5000);
    QVERIFY(form.close());
}

void TestDemo::programRunsUntilClosed() {
    QProcess demo;
    demo.setProgram(DEMO_BINARY);
    demo.setArguments({"-platform", "offscreen"});
    demo.start();
    QVERIFY(demo.waitForStarted());
    QVERIFY2(!demo.waitForFinished(2000), demo.readAllStandardError().constData());
    // SIGTERM ends it as closing the window does: exit 0, its lock file gone.
    const qint64 pid = demo.processId();
    const QString lock = LockFileHeldBy(pid);
    if (QFileInfo("/var/lock").isWritable()) QVERIFY(!lock.isEmpty());
    demo.terminate();
    QVERIFY(demo.waitForFinished(5000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
    // Asked by pid, not by name: a closed pseudo-terminal's number, and so
    // its lock file's name, may go at once to another program's line.
    if (!lock.isEmpty())
        QVERIFY2(LockFileHeldBy(pid).isEmpty(), qPrintable(lock + " was left behind"));

    QProcess help;
    help.start(DEMO_BINARY, {"--help"});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("--pattern"));

    const std::pair<QStringList, QByteArray> mistakes[] = {
        {{"--pattern", "stripes"}, "serialcam-demo: --pattern wants"},
        {{"--replay", "/nonexistent/line.rec"},
         "serialcam-demo: cannot read the recording /nonexistent/line.rec"},
    };
    for (const auto& [args, message] : mistakes) {
        QProcess bad;
        bad.start(DEMO_BINARY, args);
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        const QByteArray err = bad.readAllStandardError();
        QVERIFY2(err.contains(message), err.constData());
    }
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
