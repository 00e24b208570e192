// Start Recording... and Stop Recording in the real window's context menu,
// on a real pseudo-terminal: the file holds exactly the bytes read between
// them, the refusals are --record's, the mark shows only while recording,
// and the Line window tells the recording's size.

#include "tests/support/WindowChecks.h"
#include "window/LineRecording.h"
#include "window/LineWindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

Bytes ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

/// Writes the frame and waits until the window shows it.
bool ShowFrame(Form1& form, Pty& pty, const Bytes& pixels) {
    pty.Write(Framed(pixels));
    return QTest::qWaitFor([&] { return ShowsFrame(form, pixels); }, 5000);
}

/// The menu's item as the user reaches it.
QAction* Item(Form1& form, const char* name) {
    QAction* action = form.findChild<QAction*>(name);
    return action && form.ContextMenu->actions().contains(action) ? action : nullptr;
}

/// The window as it looks, the period's value (which changes with each frame) blanked.
QImage WithoutPeriod(Form1& form) {
    QImage shown = form.grab().toImage();
    QPainter(&shown).fillRect(form.Label1->geometry(), Qt::black);
    return shown;
}

} // namespace

class TestRecordFromWindow : public QObject {
    Q_OBJECT
  private slots:
    void recordsExactlyWhatCameBetween();
    void refusedAsRecordIs_data();
    void refusedAsRecordIs();
    void asksInAFolderOfTheUsers();
};

void TestRecordFromWindow::recordsExactlyWhatCameBetween() {
    QTemporaryDir dir;
    const QString path = dir.filePath("line.rec");
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAction* start = Item(form, "StartRecordingAction");
    QAction* stop = Item(form, "StopRecordingAction");
    QVERIFY(start && stop);
    QWidget* mark = form.findChild<QWidget*>("RecordingMark");
    QVERIFY(mark);

    const Bytes before = RandomPixels(FramePixels, 1);
    QVERIFY(ShowFrame(form, pty, before));
    // The window receiving pictures looks as it always did while nothing is recorded.
    const QImage unrecorded = WithoutPeriod(form);
    QVERIFY(!mark->isVisible());
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());

    form.Recorder->AskPath = [&] { return path; };
    start->trigger();
    QVERIFY(mark->isVisible());
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QCOMPARE(form.windowTitle(), QString("Form1"));
    const Bytes a = RandomPixels(FramePixels, 2);
    const Bytes b = RandomPixels(FramePixels, 3);
    QVERIFY(ShowFrame(form, pty, a));
    QVERIFY(ShowFrame(form, pty, b));
    QCOMPARE(form.windowTitle(), QString("Form1"));

    form.findChild<QAction*>("LineAction")->trigger();
    auto* line = form.findChild<LineWindow*>("LineWindow");
    QVERIFY(QTest::qWaitForWindowExposed(line));
    line->Refresh();
    QVERIFY2(
        line->Value("Recording")
            .startsWith(QLocale().toString(2 * (FramePixels + 2)) + " bytes in 0 s into line.rec"),
        qPrintable(line->Value("Recording")));

    stop->trigger();
    QVERIFY(!mark->isVisible());
    QVERIFY(start->isEnabled());
    line->Refresh();
    QCOMPARE(line->Value("Recording"), QString("none"));
    line->close();
    QVERIFY(ShowFrame(form, pty, before));
    QCOMPARE(ReadAll(path), Framed(a) + Framed(b));
    // Stopped, the window is as it was, but for nothing.
    QCOMPARE(WithoutPeriod(form), unrecorded);
    QVERIFY(QFile::exists(path + ".times"));

    // Started again into the same file, it goes on after what is there, as --record does.
    start->trigger();
    QVERIFY(ShowFrame(form, pty, b));
    stop->trigger();
    QCOMPARE(ReadAll(path), Framed(a) + Framed(b) + Framed(b));
}

void TestRecordFromWindow::refusedAsRecordIs_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("said");
    QTest::newRow("the port itself") << "PORT"
                                     << "the port the camera is read from";
    QTest::newRow("a folder") << "DIR"
                              << "it is a folder";
    QTest::newRow("no such folder") << "DIR/missing/line.rec"
                                    << "does not exist";
}

void TestRecordFromWindow::refusedAsRecordIs() {
    QFETCH(QString, target);
    QFETCH(QString, said);
    QTemporaryDir dir;
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    target.replace("PORT", QString::fromStdString(pty.SlavePath())).replace("DIR", dir.path());
    QString warned;
    connect(&form, &Form1::Warned, this, [&](const QString& message) { warned = message; });
    form.Recorder->AskPath = [&] { return target; };
    form.findChild<QAction*>("StartRecordingAction")->trigger();
    QVERIFY2(warned.contains(said), qPrintable(warned));
    QVERIFY(!form.Session().Recording());
    QVERIFY(!form.findChild<QWidget*>("RecordingMark")->isVisible());
    // The box that said it does not wait: the pictures go on.
    for (QMessageBox* box : form.findChildren<QMessageBox*>())
        box->close();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 4)));
}

void TestRecordFromWindow::asksInAFolderOfTheUsers() {
    // First the user's Videos (or Documents) folder, then where the last recording went.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    Form1 form("");
    const QString first = form.Recorder->Folder();
    QVERIFY(QFileInfo(first).isDir());
    QVERIFY(first == QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) ||
            first == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) ||
            first == QDir::homePath());
    form.Recorder->StartInto(dir.filePath("line.rec"));
    QVERIFY(form.Session().Recording());
    form.Session().StopRecording();
    QCOMPARE(form.Recorder->Folder(), dir.path());
}

QTEST_MAIN(TestRecordFromWindow)
#include "tst_recordfromwindow.moc"
