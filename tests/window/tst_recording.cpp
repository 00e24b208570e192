// Keeping what the camera sent while the window runs: the line recorded
// byte for byte from a real pseudo-terminal, every drawn frame as a
// numbered picture, what cannot be opened refused up front, and a failure
// while running told once while viewing goes on.

#include "core/recording/RecordingIndex.h"
#include "line/recording/LineRecorder.h"
#include "tests/support/WindowChecks.h"
#include "headless/FrameSaver.h"

#include <QMessageBox>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

/// Writes the frame and waits until the window shows it.
bool ShowFrame(Form1& form, Pty& pty, const Bytes& pixels) {
    pty.Write(Framed(pixels));
    return QTest::qWaitFor([&] { return ShowsFrame(form, pixels); }, 5000);
}

Bytes ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(const QString& path, const Bytes& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

/// The small view's picture of a frame: line L at row 71 - L.
bool IsSmallPicture(const QImage& picture, const Bytes& pixels) {
    if (picture.format() != QImage::Format_Grayscale8 ||
        picture.size() != QSize(FrameWidth, FrameHeight))
        return false;
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            if (picture.constScanLine(y)[x] != pixels[(71 - y) * FrameWidth + x]) return false;
    return true;
}

/// The reads the index beside a recording names; empty when it cannot be read whole.
std::vector<TimedRead> IndexReads(const QString& path, std::uint64_t size) {
    std::vector<TimedRead> reads;
    std::optional<IndexFile> index = IndexFile::Open(IndexPathOf(path.toStdString()), size);
    if (!index) return reads;
    while (const std::optional<TimedRead> read = index->Next())
        reads.push_back(*read);
    if (index->Problem()) reads.clear();
    return reads;
}

/// True when the reads rise from first on, each in the recording, never back in time.
bool ReadsRise(const std::vector<TimedRead>& reads, std::uint64_t first, std::uint64_t size) {
    if (reads.empty() || reads.front().Offset != first) return false;
    for (std::size_t i = 1; i < reads.size(); ++i)
        if (reads[i].Offset <= reads[i - 1].Offset || reads[i].Seconds < reads[i - 1].Seconds)
            return false;
    return reads.back().Offset < size;
}

int BoxesUp() {
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    return boxes;
}

/// Sends bytes in pieces of random size at random short intervals from a
/// thread of its own, so that they arrive in reads of every size.
struct PieceWriter {
    std::thread thread;
    PieceWriter(Pty& pty, Bytes bytes)
        : thread([&pty, bytes = std::move(bytes)] {
              std::mt19937 rng(5);
              std::size_t at = 0;
              while (at < bytes.size()) {
                  const std::size_t size =
                      std::min<std::size_t>(1 + rng() % 5000, bytes.size() - at);
                  pty.Write(std::span(bytes).subspan(at, size));
                  at += size;
                  if (rng() % 2)
                      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
              }
          }) {}
    ~PieceWriter() { thread.join(); }
};

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();

    void recordsEveryByteReadInOrder();
    void recordingGoesOnOnAPortOpenedAfresh();
    void indexGoesOnInALaterRun();
    void runWithNoBytesLeavesNoIndex_data();
    void runWithNoBytesLeavesNoIndex();
    void recorderRefusesWhatItCannotWrite_data();
    void recorderRefusesWhatItCannotWrite();
    void recordingStopsOnceOnAWriteError();
    void secondRecorderRefused_data();
    void secondRecorderRefused();

    void savesEachDrawnFrame();
    void frameSaverRefusesWhatItCannotWrite_data();
    void frameSaverRefusesWhatItCannotWrite();
    void savingFramesStopsOnceOnAWriteError();
    void timelapseSavesOneFramePerInterval_data();
    void timelapseSavesOneFramePerInterval();
};

void TestRecording::cleanup() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
}

/// Frames, noise and every byte value, cut anywhere, after what an earlier
/// run left in the file: the file ends up as that plus exactly what was sent.
void TestRecording::recordsEveryByteReadInOrder() {
    QTemporaryDir dir;
    const QString path = dir.filePath("line.rec");
    const Bytes earlier{1, 2, 3, FrameEnd};
    WriteBytes(path, earlier);

    Bytes sent;
    for (unsigned f = 0; f < 20; ++f)
        sent = sent + RandomPixels(1 + f * 37, 200 + f) + Bytes{FrameEnd} +
               Framed(RandomPixels(FramePixels, 300 + f));
    Bytes everyValue(256);
    for (int v = 0; v < 256; ++v)
        everyValue[v] = std::uint8_t(v);
    const Bytes lastPixels = RandomPixels(FramePixels, 400);
    sent = sent + everyValue + Bytes{FrameEnd} + Framed(lastPixels);

    Pty pty;
    Form1 form(pty.SlavePath());
    form.Session().RecordLine(std::make_unique<LineRecorder>(path.toStdString()));
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    {
        PieceWriter writer(pty, sent);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(form, lastPixels), 20000);
    }
    const Bytes expected = earlier + sent;
    QTRY_COMPARE(ReadAll(path).size(), expected.size());
    QVERIFY(ReadAll(path) == expected);
    QCOMPARE(warned.count(), 0);
    // Beside it, each read from where this run began; what came before has no times.
    QTRY_VERIFY(ReadsRise(IndexReads(path, expected.size()), earlier.size(), expected.size()));
}

/// A second run into the same file goes on with its index: one header, the
/// offsets rising on from the first run's, the times on from its times.
void TestRecording::indexGoesOnInALaterRun() {
    QTemporaryDir dir;
    const QString path = dir.filePath("line.rec");
    const Bytes first = Framed(RandomPixels(FramePixels, 90)),
                second = Framed(RandomPixels(FramePixels, 91));
    for (const Bytes* run : {&first, &second}) {
        LineRecorder recorder(path.toStdString());
        recorder.Append(std::span(*run).first(100));
        recorder.Append(std::span(*run).subspan(100));
    }
    const std::uint64_t size = first.size() + second.size();
    const std::vector<TimedRead> reads = IndexReads(path, size);
    QCOMPARE(reads.size(), std::size_t(4));
    QVERIFY(ReadsRise(reads, 0, size));
    QCOMPARE(reads[2].Offset, std::uint64_t(first.size()));
    QFile index(path + ".times");
    QVERIFY(index.open(QIODevice::ReadOnly));
    QCOMPARE(index.readAll().count("serialcam-times"), 1);
}

void TestRecording::runWithNoBytesLeavesNoIndex_data() {
    QTest::addColumn<bool>("earlier");   ///< a run before it recorded a frame
    QTest::addColumn<bool>("abandoned"); ///< refused after it was opened
    QTest::newRow("a new recording") << false << false;
    QTest::newRow("a new recording, abandoned") << false << true;
    QTest::newRow("after an earlier run") << true << false;
    QTest::newRow("after an earlier run, abandoned") << true << true;
}

/// A run that got no bytes leaves the index as it found it: none of its
/// own, which would stand in a later run's way, and an earlier run's whole.
void TestRecording::runWithNoBytesLeavesNoIndex() {
    QFETCH(bool, earlier);
    QFETCH(bool, abandoned);
    QTemporaryDir dir;
    const QString path = dir.filePath("line.rec");
    const Bytes frame = Framed(RandomPixels(FramePixels, 95));
    if (earlier) LineRecorder(path.toStdString()).Append(frame);
    const Bytes indexBefore = ReadAll(path + ".times");
    QCOMPARE(indexBefore.empty(), !earlier);
    {
        LineRecorder recorder(path.toStdString());
        if (abandoned) recorder.Abandon();
    }
    QCOMPARE(QFileInfo::exists(path + ".times"), earlier);
    QVERIFY(ReadAll(path + ".times") == indexBefore);
    QVERIFY(ReadAll(path) == (earlier ? frame : Bytes{}));
    if (abandoned && !earlier) QVERIFY(!QFileInfo::exists(path));
}

/// The recorder is fed by the window, not by one open port: what the port
/// reads after it was opened again (as after a replug) goes on the file.
void TestRecording::recordingGoesOnOnAPortOpenedAfresh() {
    QTemporaryDir dir;
    const QString path = dir.filePath("line.rec");
    Pty first, second;
    Form1 form(first.SlavePath());
    form.Session().RecordLine(std::make_unique<LineRecorder>(path.toStdString()));
    form.show();
    const Bytes before = RandomPixels(FramePixels, 80), after = RandomPixels(FramePixels, 81);
    QVERIFY(ShowFrame(form, first, before));
    form.Session().Port().Open(second.SlavePath());
    QVERIFY(ShowFrame(form, second, after));
    // Written by the recorder's own thread, soon after.
    QTRY_VERIFY(ReadAll(path) == Framed(before) + Framed(after));
}

void TestRecording::recorderRefusesWhatItCannotWrite_data() {
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("index"); // beside it before; "dir": a folder
    QTest::newRow("no such folder")
        << "missing/line.rec"
        << "cannot record the line into <dir>/missing/line.rec: the folder <dir>/missing does not "
           "exist"
        << QByteArray();
    QTest::newRow("a folder") << ""
                              << "cannot record the line into <dir>/: it is a folder; give "
                                 "the name of a file to record into"
                              << QByteArray();
    QTest::newRow("an index without its recording")
        << "line.rec"
        << "cannot record the line into <dir>/line.rec: an index <dir>/line.rec.times is there "
           "already, of a recording that is not; move it away"
        << QByteArray::fromStdString(IndexHeader(0) + "0 0\n");
    QTest::newRow("an index that is a folder")
        << "line.rec"
        << "cannot record the line into <dir>/line.rec: its index <dir>/line.rec.times is not a "
           "file; move it away"
        << QByteArray("dir");
}

void TestRecording::recorderRefusesWhatItCannotWrite() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QByteArray, index);
    QTemporaryDir dir;
    if (index == "dir")
        QVERIFY(QDir(dir.path()).mkdir(name + ".times"));
    else if (!index.isNull())
        WriteBytes(dir.filePath(name + ".times"), Bytes(index.begin(), index.end()));
    try {
        LineRecorder recorder(dir.filePath(name).toStdString() + (name.isEmpty() ? "/" : ""));
        QFAIL("the file was taken");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), QString(message).replace("<dir>", dir.path()));
    }
    // A refused run leaves no recording of its own making behind.
    if (!name.isEmpty()) QVERIFY(!QFileInfo::exists(dir.filePath(name)));
}

void TestRecording::secondRecorderRefused_data() {
    QTest::addColumn<QString>("first"); ///< "recorder": one of this process; else another program
    QTest::addColumn<bool>("index");    ///< the other program holds the index only
    QTest::addColumn<QString>("said");  ///< after "cannot record the line into FILE: "
    QTest::newRow("a recorder of this program")
        << "recorder" << false
        << "%1 is recording into it already; record into another file, or "
           "end that recording first";
    QTest::newRow("another program on the file")
        << "program" << false
        << "%1 is recording into it already; record into another file, or "
           "end that recording first";
    QTest::newRow("another program on its index")
        << "program" << true
        << "its index <file>.times is being written by %1, for another recording; record into "
           "another file, or end that recording first";
}

/// Two recorders of one file would interleave their bytes: the second is
/// refused, naming the first, and the first's recording stays whole.
void TestRecording::secondRecorderRefused() {
    QFETCH(QString, first);
    QFETCH(bool, index);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const std::string path = dir.filePath("line.rec").toStdString();
    std::unique_ptr<LineRecorder> recorder;
    pid_t other = 0;
    QString holder = "tst_recording (pid " + QString::number(getpid()) + ")";
    if (first == "recorder") {
        recorder = std::make_unique<LineRecorder>(path);
    } else {
        int ready[2];
        QCOMPARE(pipe(ready), 0);
        other = fork();
        if (other == 0) {
            prctl(PR_SET_NAME, "otherrec");
            const std::string locked = index ? path + ".times" : path;
            const int fd = ::open(locked.c_str(), O_WRONLY | O_CREAT, 0644);
            const char byte = 1;
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ::write(ready[1], &byte, 1) != 1) _exit(1);
            for (;;)
                pause();
        }
        char byte = 0;
        ::close(ready[1]);
        QCOMPARE(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        holder = "otherrec (pid " + QString::number(other) + ")";
    }
    auto cleanUp = qScopeGuard([&] {
        if (other > 0) {
            ::kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
        }
    });
    try {
        LineRecorder second(path);
        QFAIL("a second recorder took the file");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()),
                 "cannot record the line into " + QString::fromStdString(path) + ": " +
                     QString(said).arg(holder).replace("<file>", QString::fromStdString(path)));
    }
    if (recorder) {
        const Bytes bytes{FrameStart, 1, 2, 3, FrameEnd};
        recorder->Append(bytes);
        recorder.reset();
        QCOMPARE(ReadAll(QString::fromStdString(path)), bytes);
    } else if (index) {
        // Refused whole: the recording it had made for itself is gone again.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
    }
}

/// A full disk: told once, on the signal and in a box; the window goes on
/// showing frames and tries no more writes.
void TestRecording::recordingStopsOnceOnAWriteError() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.Session().RecordLine(std::make_unique<LineRecorder>("/dev/full"));
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy failed(&form, &Form1::FatalError);
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 50)));
    // Told by the writer's thread once it failed; later frames tell no more.
    QTRY_COMPARE(warned.count(), 1);
    for (unsigned seed : {51u, 52u})
        QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, seed)));
    QCOMPARE(warned.count(), 1);
    QCOMPARE(warned[0][0].toString(),
             QString("recording the line into /dev/full stopped: the disk is full; the file holds "
                     "what came before, and the pictures go on"));
    QCOMPARE(BoxesUp(), 1);
    QCOMPARE(failed.count(), 0);
}

/// Frames drawn one by one each get their file, numbered in order, each the
/// small view's picture of that frame; the last is what the view shows.
void TestRecording::savesEachDrawnFrame() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("run/frames"); // made when missing
    Pty pty;
    Form1 form(pty.SlavePath());
    form.SaveFrames(std::make_unique<FrameSaver>(folder));
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    constexpr int Frames = 5;
    std::vector<Bytes> sent;
    for (int n = 0; n < Frames; ++n) {
        sent.push_back(RandomPixels(FramePixels, 60 + n));
        QVERIFY(ShowFrame(form, pty, sent.back()));
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             (QStringList{"frame-000001.png", "frame-000002.png", "frame-000003.png",
                          "frame-000004.png", "frame-000005.png"}));
    for (int n = 0; n < Frames; ++n)
        QVERIFY2(IsSmallPicture(QImage(folder + QString("/frame-00000%1.png").arg(n + 1)), sent[n]),
                 qPrintable(QString("frame %1").arg(n + 1)));
    const QImage last(folder + "/frame-000005.png");
    const QImage shown = Shown(form.findChild<PictureView*>("Picture1"));
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            QVERIFY(IsGray(shown.pixel(x, y), last.constScanLine(y)[x]));
    QCOMPARE(warned.count(), 0);
}

void TestRecording::frameSaverRefusesWhatItCannotWrite_data() {
    QTest::addColumn<QString>("folder"); // in the test's folder
    QTest::addColumn<QString>("message");
    QTest::newRow("a file") << "file"
                            << "cannot save the frames into <dir>/file: it is a file, not a folder";
    QTest::newRow("under a file")
        << "file/frames"
        << "cannot save the frames into <dir>/file/frames: Not a directory";
    QTest::newRow("frames of an earlier run")
        << "earlier"
        << "cannot save the frames into <dir>/earlier: it already holds frames "
           "(frame-000001.png); choose an empty or a new folder, so that none is overwritten";
}

void TestRecording::frameSaverRefusesWhatItCannotWrite() {
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QTemporaryDir dir;
    WriteBytes(dir.filePath("file"), {1});
    QVERIFY(QDir(dir.path()).mkdir("earlier"));
    WriteBytes(dir.filePath("earlier/frame-000001.png"), {2});
    try {
        FrameSaver saver(dir.filePath(folder));
        QFAIL("the folder was taken");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), QString(message).replace("<dir>", dir.path()));
    }
    QCOMPARE(ReadAll(dir.filePath("earlier/frame-000001.png")), Bytes{2});
}

/// The folder goes away while frames come: told once, the window goes on
/// showing frames, and the folder is not made again.
void TestRecording::savingFramesStopsOnceOnAWriteError() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("frames");
    Pty pty;
    Form1 form(pty.SlavePath());
    form.SaveFrames(std::make_unique<FrameSaver>(folder));
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy failed(&form, &Form1::FatalError);
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 70)));
    QVERIFY(QDir(folder).removeRecursively());
    for (unsigned seed : {71u, 72u, 73u})
        QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, seed)));
    QCOMPARE(warned.count(), 1);
    const QString told = warned[0][0].toString();
    QVERIFY2(told.startsWith("saving the frames stopped after 1: cannot save the picture as " +
                             folder + "/frame-000002.png: "),
             qPrintable(told));
    QCOMPARE(BoxesUp(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestRecording::timelapseSavesOneFramePerInterval_data() {
    QTest::addColumn<double>("every");
    QTest::addColumn<QList<double>>("frameTimes"); // the camera's clock as each frame comes
    QTest::addColumn<QList<int>>("saved");         // which frames, from 0, are saved in order
    QTest::newRow("every second, frames 0.6 s apart")
        << 1.0 << QList<double>{10, 10.6, 11.2, 11.8, 12.4, 13.0} << QList<int>{0, 2, 4};
    QTest::newRow("uneven gaps and a pause")
        << 1.0 << QList<double>{0, 0.2, 5.0, 5.1, 6.0, 6.05} << QList<int>{0, 2, 4};
    // 0.2 + 0.1 is a hair over 0.3 in binary: a pace of exactly the interval keeps every frame.
    QTest::newRow("a pace of exactly the interval")
        << 0.1 << QList<double>{0.1, 0.2, 0.3, 0.4} << QList<int>{0, 1, 2, 3};
    QTest::newRow("shorter than every gap")
        << 0.1 << QList<double>{0, 0.6, 1.2} << QList<int>{0, 1, 2};
    QTest::newRow("longer than the session")
        << 3600.0 << QList<double>{0, 0.6, 1.2, 600} << QList<int>{0};
}

/// A pseudo-terminal session paced by the camera's clock: each frame written
/// when the clock reads its time, and only the frames a timelapse keeps are
/// in the folder, numbered in order, each the picture of its frame.
void TestRecording::timelapseSavesOneFramePerInterval() {
    QFETCH(double, every);
    QFETCH(QList<double>, frameTimes);
    QFETCH(QList<int>, saved);
    QTemporaryDir dir;
    const QString folder = dir.filePath("timelapse");
    double now = 0;
    Pty pty;
    Form1 form(pty.SlavePath(), [&now] { return now; });
    form.SaveFrames(std::make_unique<FrameSaver>(folder, every));
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    std::vector<Bytes> sent;
    for (qsizetype n = 0; n < frameTimes.size(); ++n) {
        now = frameTimes[n];
        sent.push_back(RandomPixels(FramePixels, 80 + unsigned(n)));
        QVERIFY(ShowFrame(form, pty, sent.back()));
    }
    QStringList names;
    for (qsizetype k = 0; k < saved.size(); ++k)
        names << QString("frame-%1.png").arg(k + 1, 6, 10, QChar('0'));
    QCOMPARE(QDir(folder).entryList(QDir::Files), names);
    for (qsizetype k = 0; k < saved.size(); ++k)
        QVERIFY2(IsSmallPicture(QImage(QDir(folder).filePath(names[k])), sent[saved[k]]),
                 qPrintable(names[k]));
    QCOMPARE(warned.count(), 0);
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
