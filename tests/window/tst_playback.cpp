// Recordings played in the window: a session recorded from a paced
// pseudo-terminal comes back as the same frames with the same periods; the
// controls pause, step, change the speed and stay at the end; a recording
// or index that is wrong plays what it can and says so once; and a port
// chosen takes the line back.

#include "core/recording/RecordingIndex.h"
#include "line/recording/LineRecorder.h"
#include "line/recording/RecordingPlayer.h"
#include "tests/support/WindowChecks.h"
#include "window/PlaybackMenu.h"
#include "window/PortChoice.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

/// What the window showed of one frame.
struct SeenFrame {
    QImage Picture;
    QString Period;
};

/// Every frame the window shows from now on.
struct FramesSeen {
    std::vector<SeenFrame> Frames;
    QMetaObject::Connection Watch;
    explicit FramesSeen(Form1& form) {
        // The view's bitmap, which is what it paints: a grab here would hold
        // up the line long enough to merge reads the live run kept apart.
        Watch = QObject::connect(&form, &Form1::FrameShown, [this, &form] {
            Frames.push_back({form.findChild<PictureView*>("Picture1")->Bitmap().copy(),
                              form.findChild<QLabel*>("Label1")->text()});
        });
    }
    ~FramesSeen() { QObject::disconnect(Watch); }
};

/// How far a period played may lie from the one the recording keeps: its
/// times are those of the reads, and the player hands each on as it was
/// kept, so only the period's text rounds it.
constexpr double PeriodTolerance = 0.001;
/// How far a period shown live may lie from the one the recording keeps.
/// Live, the clock is read when the decoder reaches the start marker, a
/// moment after the read it came in; under AddressSanitizer on a busy
/// machine that moment alone has reached 2 ms, and on a loaded one the
/// scheduler may give the processor away within it for several more.
constexpr double LiveTolerance = 0.050;

/// When each of count frames of frameSize bytes, sent back to back, began
/// as the recording at path keeps it: the time of the read that held its
/// start marker. Empty when the index cannot be read.
std::vector<double> StartsAsRecorded(const std::string& path, std::size_t count,
                                     std::size_t frameSize) {
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path));
    std::optional<IndexFile> index = IndexFile::Open(IndexPathOf(path), size);
    if (!index) return {};
    std::vector<TimedRead> reads;
    while (const std::optional<TimedRead> read = index->Next())
        reads.push_back(*read);
    std::vector<double> starts;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t at = k * frameSize;
        const auto after = std::upper_bound(
            reads.begin(), reads.end(), at,
            [](std::uint64_t offset, const TimedRead& read) { return offset < read.Offset; });
        if (after == reads.begin()) return {};
        starts.push_back(std::prev(after)->Seconds);
    }
    return starts;
}

double Seconds(const QString& period) {
    return QString(period).replace(',', '.').toDouble();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// Frames of the given seeds, one read each, gap seconds apart: the
/// recording's bytes and its index.
std::pair<Bytes, std::string> Recorded(const std::vector<unsigned>& seeds, double gap) {
    Bytes bytes;
    std::string index = IndexHeader(1797895757000000);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        index += IndexLine({bytes.size(), gap * double(i)});
        bytes = bytes + Framed(RandomPixels(FramePixels, seeds[i]));
    }
    return {bytes, index};
}

/// Steps through the whole recording, frame by frame; false when it does not end.
bool StepToTheEnd(Form1& form) {
    RecordingPlayer* player = form.Session().Player();
    player->Pause();
    for (int steps = 0; steps < 100000 && !player->AtEnd(); ++steps)
        player->StepForward();
    return player->AtEnd();
}

void CloseBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
}

const std::vector<unsigned> TenFrames{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { CloseBoxes(); }

    void sessionPlaysBackAsSeenLive();
    void controlsOnTheWindow_data();
    void controlsOnTheWindow();
    void wrongInputPlaysWhatItCan_data();
    void wrongInputPlaysWhatItCan();
    void portChosenTakesTheLineBack();
    void longRecordingOpensAtOnce_data();
    void longRecordingOpensAtOnce();
    void loopPlaysAgain();
    void indexThatEndsEarlyInTheTitle();
    void openRecordingOffersRecordings();
    void hostileStepLeavesTheWindowAnswering();
    void recentRecordingsPlayAgain();
    void seekBarFollowsAndSeeks();
};

/// Frames written with uneven gaps, each in two pieces: played back, the
/// window shows the same pictures, and the periods the recording kept
/// within a millisecond, as they were shown live.
void TestPlayback::sessionPlaysBackAsSeenLive() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("session.rec").toStdString();
    const std::vector<std::chrono::milliseconds> gaps{40ms, 310ms, 120ms, 650ms, 30ms, 230ms};
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i <= gaps.size(); ++i)
        frames.push_back(RandomPixels(FramePixels, 700 + unsigned(i)));
    std::vector<SeenFrame> live;
    {
        Pty pty;
        Form1 form(pty.SlavePath());
        form.Session().RecordLine(std::make_unique<LineRecorder>(path));
        form.show();
        FramesSeen seen(form);
        std::thread writer([&] {
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const Bytes frame = Framed(frames[i]);
                pty.Write(std::span(frame).first(3000));
                std::this_thread::sleep_for(5ms);
                pty.Write(std::span(frame).subspan(3000));
                if (i < gaps.size()) std::this_thread::sleep_for(gaps[i]);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(form, frames.back()), 10000);
        writer.join();
        live = seen.Frames;
    } // the recorder writes the rest as it goes
    QCOMPARE(live.size(), frames.size());
    const std::vector<double> recorded = StartsAsRecorded(path, frames.size(), FramePixels + 2);
    QCOMPARE(recorded.size(), frames.size());

    Form1 form("");
    form.show();
    FramesSeen seen(form);
    QSignalSpy warned(&form, &Form1::Warned);
    form.Session().PlayRecording(path);
    QVERIFY(StepToTheEnd(form));
    QCOMPARE(seen.Frames.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        QVERIFY2(seen.Frames[i].Picture == live[i].Picture, qPrintable(QString("frame %1").arg(i)));
        if (i == 0) {
            QCOMPARE(seen.Frames[i].Period, live[i].Period); // none yet
            continue;
        }
        const double kept = recorded[i] - recorded[i - 1];
        QVERIFY2(std::abs(Seconds(seen.Frames[i].Period) - kept) <= PeriodTolerance &&
                     std::abs(Seconds(live[i].Period) - kept) <= LiveTolerance,
                 qPrintable(QString("frame %1: %2 live, %3 kept, %4 played")
                                .arg(i)
                                .arg(live[i].Period)
                                .arg(kept)
                                .arg(seen.Frames[i].Period)));
    }
    // Kept as they played, on the recording's clock: the history an export reads.
    QCOMPARE(form.Session().History.Size(), live.size());
    for (std::size_t i = 1; i < live.size(); ++i) {
        const KeptFrame& kept = form.Session().History.At(i);
        QVERIFY(kept.Period &&
                std::abs(*kept.Period - (recorded[i] - recorded[i - 1])) <= PeriodTolerance);
        QVERIFY(kept.EndedAt > form.Session().History.At(i - 1).EndedAt + *kept.Period - 0.1);
    }
    QCOMPARE(warned.count(), 0);
}

void TestPlayback::controlsOnTheWindow_data() {
    QTest::addColumn<QString>("keys");  // Space, < and >, [ and ], h for Home
    QTest::addColumn<bool>("toEnd");    // then played to its end
    QTest::addColumn<QString>("after"); // keys after that
    QTest::addColumn<int>("frame");     // of TenFrames on screen; -1 none yet
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("title");
    const QString playing = "Form1 \u2014 playing steps.rec, ";
    QTest::newRow("pause") << " " << false << "" << -1 << true
                           << playing + "paused at 0:00 of 0:02";
    // Each step shows in the title, to the tenth.
    QTest::newRow("step") << " >>" << false << "" << 1 << true
                          << playing + "stepped to 0:00.2 of 0:02";
    QTest::newRow("step on from play")
        << ">>>" << false << "" << 2 << true << playing + "stepped to 0:00.5 of 0:02";
    QTest::newRow("step back") << " >>><" << false << "" << 1 << true
                               << playing + "stepped to 0:00.2 of 0:02";
    QTest::newRow("nothing before the first")
        << " ><<" << false << "" << 0 << true << playing + "stepped to 0:00.0 of 0:02";
    QTest::newRow("paused after a step")
        << ">>> " << false << "" << 2 << false << playing + "0:00 of 0:02";
    QTest::newRow("from the start while stepping")
        << ">>>>h" << false << "" << 0 << true << playing + "stepped to 0:00.0 of 0:02";
    QTest::newRow("play on after a pause")
        << "  " << false << "" << -1 << false << playing + "0:00 of 0:02";
    QTest::newRow("slower") << "[" << false << "" << -1 << false << playing + "0:00 of 0:02, at ½×";
    QTest::newRow("slowest stays")
        << "[[[" << false << "" << -1 << false << playing + "0:00 of 0:02, at ½×";
    QTest::newRow("faster") << "]" << false << "" << -1 << false << playing + "0:00 of 0:02, at 2×";
    QTest::newRow("four times") << "]]" << false << "" << -1 << false
                                << playing + "0:00 of 0:02, at 4×";
    QTest::newRow("as fast as it goes")
        << "]]]]]" << false << "" << -1 << false << playing + "0:00 of 0:02, as fast as it goes";
    QTest::newRow("the end") << "]]" << true << "" << 9 << false
                             << playing + "0:02 of 0:02, at its end";
    QTest::newRow("the end stays")
        << "]]]" << true << ">>" << 9 << true << playing + "0:02 of 0:02, at its end";
    // At the end the key that plays plays it again, from the start.
    QTest::newRow("space at the end plays again")
        << "]]" << true << " >>" << 1 << true << playing + "stepped to 0:00.2 of 0:02, at 4×";
    QTest::newRow("home at the end plays again")
        << "]]" << true << "h" << 9 << false << playing + "0:00 of 0:02, at 4×";
    QTest::newRow("back from the end") << "]]]]" << true << "<" << 8 << true
                                       << playing + "stepped to 0:02.0 of 0:02, as fast as it goes";
}

void TestPlayback::controlsOnTheWindow() {
    QFETCH(QString, keys);
    QFETCH(bool, toEnd);
    QFETCH(QString, after);
    QFETCH(int, frame);
    QFETCH(bool, paused);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const std::string path = dir.filePath("steps.rec").toStdString();
    const auto [bytes, index] = Recorded(TenFrames, 0.25);
    WriteFile(path, bytes);
    WriteText(IndexPathOf(path), index);

    Form1 form("");
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!form.findChild<PlaybackMenu*>("Playback")->menuAction()->isVisible());
    FramesSeen seen(form);
    form.Session().PlayRecording(path);
    QVERIFY(form.findChild<PlaybackMenu*>("Playback")->menuAction()->isVisible());
    // Pressed before the event loop runs: nothing has played yet.
    const auto press = [&](const QString& pressed) {
        for (const QChar key : pressed)
            QTest::keyClick(&form, key == ' '   ? Qt::Key_Space
                                   : key == '<' ? Qt::Key_Left
                                   : key == '>' ? Qt::Key_Right
                                   : key == '[' ? Qt::Key_BracketLeft
                                   : key == 'h' ? Qt::Key_Home
                                                : Qt::Key_BracketRight);
    };
    press(keys);
    if (toEnd) QTRY_VERIFY_WITH_TIMEOUT(form.Session().Player()->AtEnd(), 10000);
    press(after);
    if (frame < 0) {
        QVERIFY(seen.Frames.empty());
    } else {
        QVERIFY(!seen.Frames.empty());
        QVERIFY(ShowsFrame(form, RandomPixels(FramePixels, TenFrames[frame])));
        // The period of a frame after the first is the recording's own.
        if (frame > 0) QCOMPARE(Seconds(form.findChild<QLabel*>("Label1")->text()), 0.25);
    }
    QCOMPARE(form.Session().Player()->Paused(), paused);
    QCOMPARE(form.findChild<PlaybackMenu*>("Playback")->Pause->isChecked(), paused);
    QCOMPARE(form.windowTitle(), title);
    // A frame shown again after a step back is kept once, in the recording's order.
    for (std::size_t i = 1; i < form.Session().History.Size(); ++i)
        QVERIFY2(form.Session().History.At(i).EndedAt > form.Session().History.At(i - 1).EndedAt,
                 qPrintable(QString("kept frame %1 ended no later than the one before").arg(i)));
}

void TestPlayback::wrongInputPlaysWhatItCan_data() {
    QTest::addColumn<QByteArray>("recording"); // empty: none; "dir": a folder
    QTest::addColumn<QByteArray>("index");     // empty: none
    QTest::addColumn<int>("frames");           // shown; -1: not played at all
    QTest::addColumn<QString>("told");         // <dir> for the test's folder
    const auto [bytes, index] = Recorded({30, 31, 32, 33}, 0.5);
    const QByteArray good(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const QByteArray times = QByteArray::fromStdString(index);
    const QByteArray header = times.left(times.indexOf('\n') + 1);
    const QString indexName = "the index <dir>/a.rec.times ";
    const QString pacedOn = "; what comes after it plays at the line's pace";
    QTest::newRow("whole") << good << times << 4 << "";
    QTest::newRow("no index") << good << QByteArray() << 4 << "";
    QTest::newRow("no such file") << QByteArray() << QByteArray() << -1
                                  << "cannot play the recording <dir>/a.rec: there is no such file";
    QTest::newRow("a folder")
        << QByteArray("dir") << QByteArray() << -1
        << "cannot play the recording <dir>/a.rec: it is a folder, not a file";
    QTest::newRow("empty") << QByteArray("") << QByteArray() << -1
                           << "cannot play the recording <dir>/a.rec: it is empty: there is "
                              "nothing to play";
    QTest::newRow("not a recording")
        << QByteArray("Dear diary, today the camera was off.\n") << QByteArray() << 0
        << "the recording a.rec holds no picture of the camera: is it "
           "a recording of its line?";
    QTest::newRow("cut inside a frame") << good.left(good.size() - 3000) << QByteArray() << 3
                                        << "the recording a.rec ends inside a picture: its last "
                                           "part cannot be shown";
    QTest::newRow("index cut inside a line")
        << good << times.left(times.size() - 3) << 4 << indexName + "ends inside a line" + pacedOn;
    QTest::newRow("index damaged")
        << good << header + "0 0\nten 1\n"
        << 4 << indexName + "is damaged: line 3 is not \"OFFSET SECONDS\"" + pacedOn;
    QTest::newRow("index of a longer recording")
        << good << times + "99999 3\n"
        << 4
        << indexName +
               "does not match its recording: line 6 names offset 99999, beyond the "
               "recording's 27656 bytes" +
               pacedOn;
    QTest::newRow("index offsets not rising")
        << good << header + "0 0\n6914 0.5\n6914 1\n"
        << 4
        << indexName +
               "does not match its recording: the offsets of line 4 and the line before "
               "do not rise" +
               pacedOn;
    QTest::newRow("index time going back")
        << good << header + "0 0\n6914 0.5\n13828 0.2\n"
        << 4 << indexName + "is damaged: its time goes back at line 4" + pacedOn;
    QTest::newRow("no index at all") << good << QByteArray("PK\x03\x04 a zip archive") << 4
                                     << indexName +
                                            "is no index of a recording: its first line is not "
                                            "\"serialcam-times 1 START\"" +
                                            pacedOn;
}

void TestPlayback::wrongInputPlaysWhatItCan() {
    QFETCH(QByteArray, recording);
    QFETCH(QByteArray, index);
    QFETCH(int, frames);
    QFETCH(QString, told);
    QTemporaryDir dir;
    told.replace("<dir>", dir.path());
    const std::string path = dir.filePath("a.rec").toStdString();
    if (recording == "dir")
        QVERIFY(QDir(dir.path()).mkdir("a.rec"));
    else if (!recording.isNull())
        WriteText(path, recording.toStdString());
    if (!index.isEmpty()) WriteText(IndexPathOf(path), index.toStdString());

    Form1 form("");
    form.show();
    QSignalSpy warned(&form, &Form1::Warned);
    if (frames < 0) {
        try {
            form.Session().PlayRecording(path);
            QFAIL("it played");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), told);
        }
        QVERIFY(!form.Session().Player());
        return;
    }
    form.Session().PlayRecording(path);
    QVERIFY(StepToTheEnd(form));
    QCOMPARE(int(form.Session().Player()->FramesShown()), frames);
    QStringList said;
    for (const QList<QVariant>& warning : warned)
        said << warning[0].toString();
    QCOMPARE(said.join(" | "), told);
}

/// A port open is let go while a recording plays; chosen again, it takes
/// the line back and the title is the line's again.
void TestPlayback::portChosenTakesTheLineBack() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.rec").toStdString();
    WriteFile(path, Recorded({40, 41}, 0.1).first);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    form.Session().PlayRecording(path);
    QVERIFY(!form.Session().Port().PortOpen());
    QVERIFY(form.windowTitle().startsWith("Form1 \u2014 playing a.rec, "));
    form.findChild<PortChoice*>("Choice")->Choose(pty.SlavePath(), 115200);
    QVERIFY(form.Session().Port().PortOpen());
    QVERIFY(!form.Session().Player());
    QVERIFY(!form.findChild<PlaybackMenu*>("Playback")->menuAction()->isVisible());
    const Bytes pixels = RandomPixels(FramePixels, 42);
    pty.Write(Framed(pixels));
    QTRY_VERIFY(ShowsFrame(form, pixels));
    QTRY_COMPARE(form.windowTitle(), QString("Form1"));
}

void TestPlayback::longRecordingOpensAtOnce_data() {
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QString>("title");
    const QString playing = "Form1 \u2014 playing long.rec, stepped to ";
    // A terabyte: read whole before the first frame, it would not open in the test's time.
    QTest::newRow("with its index") << true << playing + "0:00:00.6 of 10:00:00";
    // Two frames at 115200 baud take 1.2 s; a terabyte 86805555 s.
    QTest::newRow("paced at the line's speed") << false << playing + "0:00:01.2 of 24112:39:15";
}

/// A recording of hours (a sparse file of a terabyte after its first
/// frames) opens and shows its frames at once, its length in the title.
void TestPlayback::longRecordingOpensAtOnce() {
    QFETCH(bool, indexed);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const std::string path = dir.filePath("long.rec").toStdString();
    auto [bytes, index] = Recorded({50, 51, 52}, 0.6);
    WriteFile(path, bytes);
    constexpr std::uint64_t Size = 1000000000000;
    if (::truncate(path.c_str(), off_t(Size)) != 0) QSKIP("no sparse file of a terabyte here");
    index += IndexLine({Size - 1000, 36000});
    if (indexed) WriteText(IndexPathOf(path), index);
    Form1 form("");
    form.show();
    form.Session().PlayRecording(path);
    form.Session().Player()->Pause();
    for (int step = 0; step < 2; ++step)
        form.Session().Player()->StepForward();
    QVERIFY(ShowsFrame(form, RandomPixels(FramePixels, 51)));
    QCOMPARE(form.windowTitle(), title);
}

/// Looping, the end starts it again: its frames come round a second time.
void TestPlayback::loopPlaysAgain() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("round.rec").toStdString();
    const auto [bytes, index] = Recorded({60, 61, 62}, 0.01);
    WriteFile(path, bytes);
    WriteText(IndexPathOf(path), index);
    Form1 form("");
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Session().PlayRecording(path);
    QTest::keyClick(&form, Qt::Key_L);
    QTest::keyClick(&form, Qt::Key_BracketRight);
    QTest::keyClick(&form, Qt::Key_BracketRight);
    QTest::keyClick(&form, Qt::Key_BracketRight);
    QVERIFY(form.findChild<PlaybackMenu*>("Playback")->Loop->isChecked());
    QVERIFY(form.windowTitle().contains(", looping"));
    QTRY_VERIFY_WITH_TIMEOUT(form.Session().Player()->FramesShown() >= 7, 10000);
    QTest::keyClick(&form, Qt::Key_L);
    QTRY_VERIFY_WITH_TIMEOUT(form.Session().Player()->AtEnd(), 10000);
    QVERIFY(!form.windowTitle().contains("looping"));
}

/// An index that ends early: the title's length counts the rest at the
/// line's pace, not the index's last time.
void TestPlayback::indexThatEndsEarlyInTheTitle() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("early.rec").toStdString();
    std::vector<unsigned> seeds;
    for (unsigned i = 0; i < 20; ++i)
        seeds.push_back(80 + i);
    const auto [bytes, index] = Recorded(seeds, 0.5);
    WriteFile(path, bytes);
    // Its header and first two reads, each line whole.
    std::string firstLines = index;
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line)
        at = firstLines.find('\n', at) + 1;
    WriteText(IndexPathOf(path), firstLines.substr(0, at));
    Form1 form("");
    form.show();
    QSignalSpy warned(&form, &Form1::Warned);
    form.Session().PlayRecording(path);
    form.Session().Player()->Pause();
    // 0.5 s, then 19 frames of 6914 bytes at 115200 baud: 11.9 s.
    QCOMPARE(form.windowTitle(), QString("Form1 — playing early.rec, paused at 0:00 of 0:11"));
    QCOMPARE(warned.count(), 1);
    QVERIFY(warned[0][0].toString().endsWith(
        " ends at byte 6914 of the recording's 138280; the rest plays at the line's pace"));
}

/// Open Recording... offers recordings first, in the folder of the one that plays.
void TestPlayback::openRecordingOffersRecordings() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("here.rec").toStdString();
    WriteFile(path, Recorded({70}, 0.1).first);
    Form1 form("");
    form.show();
    form.Session().PlayRecording(path);
    QString folder;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                folder = dialog->directory().absolutePath();
                filters = dialog->nameFilters();
                dialog->reject();
            }
    });
    form.findChild<QAction*>("OpenRecordingAction")->trigger();
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    QCOMPARE(filters, QStringList({"Recordings (*.rec)", "All Files (*)"}));
}

/// A step over a megabyte of end markers returns within a bounded stretch,
/// so the event loop turns (a zero timer fires) between two steps.
void TestPlayback::hostileStepLeavesTheWindowAnswering() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("markers.rec").toStdString();
    WriteText(path, std::string(1 << 20, char(255)));
    Form1 form("");
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Session().PlayRecording(path);
    QTest::keyClick(&form, Qt::Key_Space);
    int turns = 0;
    for (int step = 0; step < 3; ++step) {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        QTest::keyClick(&form, Qt::Key_Right);
        QTRY_VERIFY(turned);
        ++turns;
        QVERIFY(!form.Session().Player()->AtEnd());
    }
    QCOMPARE(turns, 3);
    QVERIFY(form.windowTitle().startsWith("Form1 — playing markers.rec, stepped to "));
}

/// A recording opened is remembered first among the recent ones, in the
/// settings file beside the user's own lines, and plays again from the menu.
void TestPlayback::recentRecordingsPlayAgain() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    QVERIFY(QDir(config.path()).mkdir("serialcam"));
    const QString settings = config.filePath("serialcam/serialcam.ini");
    WriteText(settings.toStdString(), "; my camera\n[line]\nbaud=fast\n");
    QTemporaryDir dir;
    const std::string first = dir.filePath("first.rec").toStdString();
    const std::string second = dir.filePath("second.rec").toStdString();
    WriteFile(first, Recorded({90}, 0.1).first);
    WriteFile(second, Recorded({91}, 0.1).first);
    Form1 form("");
    form.show();
    const auto open = [&](const std::string& path) {
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                    dialog->selectFile(QString::fromStdString(path));
                    QMetaObject::invokeMethod(dialog, "accept");
                }
        });
        form.findChild<QAction*>("OpenRecordingAction")->trigger();
    };
    open(first);
    open(second);
    QCOMPARE(form.Session().Player()->Path(), second);
    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray::fromStdString("; my camera\n[line]\nbaud=fast\n[recordings]\nrecent1=" +
                                       second + "\nrecent2=" + first + "\n"));
    auto* recent = form.findChild<QMenu*>("Recent");
    emit recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 2);
    QCOMPARE(recent->actions()[1]->text(), "&2 first.rec \u2014 " + dir.path());
    recent->actions()[1]->trigger();
    QCOMPARE(form.Session().Player()->Path(), first);
}

/// The Playback menu's seek bar follows the steps and, moved, shows the
/// frame at its place, which the title follows.
void TestPlayback::seekBarFollowsAndSeeks() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("steps.rec").toStdString();
    const auto [bytes, index] = Recorded(TenFrames, 0.25);
    WriteFile(path, bytes);
    WriteText(IndexPathOf(path), index);
    Form1 form("");
    form.show();
    form.Session().PlayRecording(path);
    auto* menu = form.findChild<PlaybackMenu*>("Playback");
    RecordingPlayer* player = form.Session().Player();
    player->Pause();
    for (int step = 0; step < 4; ++step)
        player->StepForward();
    // 0.75 s of 2.25.
    QCOMPARE(menu->SeekBar->value(), 333);
    QCOMPARE(menu->SeekTime->text(), QString("0:00 of 0:02"));
    menu->SeekBar->setValue(500); // 1.125 s: the frame at 1.25 s is the first there
    QVERIFY(ShowsFrame(form, RandomPixels(FramePixels, TenFrames[5])));
    QCOMPARE(menu->SeekBar->value(), 555);
    QCOMPARE(menu->SeekTime->text(), QString("0:01 of 0:02"));
    QCOMPARE(form.windowTitle(),
             QString("Form1 \u2014 playing steps.rec, stepped to 0:01.2 of 0:02"));
    player->StepForward();
    QVERIFY(ShowsFrame(form, RandomPixels(FramePixels, TenFrames[6])));
}

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
