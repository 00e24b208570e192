// Kept frames exported: an animated GIF read back by another program's
// reader equals the frames, colours and delays sent; a folder of PNGs by
// frame time; a CSV of figures; a failure or a cancel leaves nothing under
// the final name; the dialog takes the frames chosen.

#include "core/export/ExportRange.h"
#include "core/export/FiguresCsv.h"
#include "core/export/GifWriter.h"
#include "core/export/StagedFile.h"
#include "tests/support/WindowChecks.h"
#include "window/Form1.h"
#include "window/export/ExportDialog.h"
#include "window/export/FrameExport.h"
#include "window/inspector/InspectorWindow.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <csignal>
#include <random>
#include <sys/resource.h>

namespace {

FramePicture RandomPicture(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 254);
    FramePicture pixels;
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(value(rng));
    return pixels;
}

/// Frames as the history keeps them: numbered from first, a second apart
/// on both clocks unless periods are given.
std::vector<KeptFrame> Frames(int count, std::uint64_t first = 1,
                              const std::vector<double>& periods = {}) {
    std::vector<KeptFrame> frames;
    double endedAt = 100;
    std::int64_t wallMs = 1797895267123; // 2026-12-21T23:21:07.123 UTC
    for (int n = 0; n < count; ++n) {
        KeptFrame frame;
        frame.Number = first + static_cast<std::uint64_t>(n);
        frame.Pixels = RandomPicture(static_cast<unsigned>(frame.Number));
        const double period = n < int(periods.size()) ? periods[n] : 1.0;
        if (n > 0) {
            frame.Period = period;
            endedAt += period;
            wallMs += std::llround(period * 1000);
        }
        frame.EndedAt = endedAt;
        frame.WallMs = wallMs;
        frame.PixelsSent = FramePixels;
        frames.push_back(frame);
    }
    return frames;
}

/// What Debian's imaging library reads from a GIF; null when it is not there.
QJsonObject ReadGif(const QString& path) {
    QProcess reader;
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    reader.start(python, {QFINDTESTDATA("../support/gif_frames.py"), path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        qWarning() << reader.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

/// The delays a GIF should hold, in hundredths: the running total of the
/// seconds shown, rounded, less the hundredths before.
QList<int> ExpectedDelays(const std::vector<double>& seconds) {
    QList<int> delays;
    double total = 0;
    long long before = 0;
    for (double s : seconds) {
        total += s;
        const long long due = std::llround(total * 100);
        delays << int(due - before);
        before = due;
    }
    return delays;
}

QStringList EntriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Lets every frame be written.
bool Always(std::size_t) {
    return true;
}

/// Writes no more than the limit into any file while it lives, as a full disk would.
struct FileSizeLimit {
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
    }
};

} // namespace

Q_DECLARE_METATYPE(ExportFormat)
Q_DECLARE_METATYPE(PaletteKind)

class TestExport : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();

    void gifReadBackEqualsFramesSent_data();
    void gifReadBackEqualsFramesSent();
    void gifDelaysKeepTheTotalTime_data();
    void gifDelaysKeepTheTotalTime();
    void pngFolderNamedByFrameTime();
    void csvHoldsEachFramesFigures();
    void chosenFrames_data();
    void chosenFrames();

    void failureLeavesNoFileUnderTheName_data();
    void failureLeavesNoFileUnderTheName();
    void folderKeepsWhatCameMeanwhile_data();
    void folderKeepsWhatCameMeanwhile();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void dialogExportsTheRangeChosen();
    void exportFromTheWindowsContextMenu();
    void everyChoiceHasAnAccessKeyOfItsOwn();
    void failureBoxTakesKeysAndGivesThemBack_data();
    void failureBoxTakesKeysAndGivesThemBack();
};

void TestExport::initTestCase() {
    // File names and the CSV's times are local: one zone for every machine.
    qputenv("TZ", "UTC");
    tzset();
}

void TestExport::gifReadBackEqualsFramesSent_data() {
    QTest::addColumn<PaletteKind>("palette");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("zoom");
    QTest::newRow("gray, zoom 1") << PaletteKind::Gray << 0 << 255 << 1;
    QTest::newRow("gray, zoom 3") << PaletteKind::Gray << 0 << 255 << 3;
    QTest::newRow("iron 40 to 200, zoom 1") << PaletteKind::Iron << 40 << 200 << 1;
    QTest::newRow("viridis 90 to 110, zoom 3") << PaletteKind::Viridis << 90 << 110 << 3;
}

/// Each frame comes back with its pixels' colours under the palette, at
/// the zoom, oriented as the enlarged view shows it, shown as long as it
/// stood on screen live (uneven periods, rounding carried), looping. After
/// the first, the file holds only the rectangle around what changed, left in
/// place; a frame that changes nothing lengthens the one before.
void TestExport::gifReadBackEqualsFramesSent() {
    QFETCH(PaletteKind, palette);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, zoom);
    std::vector<KeptFrame> frames = Frames(8, 7, {0, 0.604, 0.333, 1.237, 0.005, 0.25, 0.5, 0.125});
    // Each frame the one before with the pixels in some rectangles changed,
    // left, top, width and height as the GIF shows them.
    const std::vector<std::vector<std::array<int, 4>>> changes{
        {},
        {{95, 71, 1, 1}}, // the far corner
        {},
        {{0, 0, FrameWidth, FrameHeight}},
        {{10, 20, 3, 2}, {40, 30, 1, 1}}, // two apart: the rectangle around both
        {{0, 50, 1, 1}},                  // the left edge; nothing after it
        {},
        {}};
    for (std::size_t n = 1; n < frames.size(); ++n) {
        frames[n].Pixels = frames[n - 1].Pixels;
        for (const auto& [left, top, width, height] : changes[n])
            for (int y = top; y < top + height; ++y)
                for (int x = left; x < left + width; ++x) {
                    std::uint8_t& p = frames[n].Pixels[y * FrameWidth + x];
                    p = std::uint8_t((p + 1) % 255);
                }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.gif");
    const ExportLook look{palette, {std::uint8_t(low), std::uint8_t(high)}, zoom};
    QVERIFY(ExportFrames(frames, ExportFormat::Gif, look, path, Always));

    const QJsonObject gif = ReadGif(path);
    QVERIFY2(!gif.isEmpty(), "the GIF could not be read back");
    QCOMPARE(gif["size"].toArray(), (QJsonArray{FrameWidth * zoom, FrameHeight * zoom}));
    QCOMPARE(gif["loop"].toInt(-1), 0); // for ever
    // Each frame until the next came; the last for its own period.
    const QList<int> d = ExpectedDelays({0.604, 0.333, 1.237, 0.005, 0.25, 0.5, 0.125, 0.125});
    QCOMPARE(d, (QList<int>{60, 34, 123, 1, 25, 50, 12, 13}));
    struct Stored {
        std::size_t frame; // the first of the frames it shows
        QList<int> box;    // left, top, right, bottom in the frame's pixels
        int delay;
    };
    const QList<Stored> stored{{0, {0, 0, 96, 72}, d[0]},
                               {1, {95, 71, 96, 72}, d[1] + d[2]},
                               {3, {0, 0, 96, 72}, d[3]},
                               {4, {10, 20, 41, 31}, d[4]},
                               {5, {0, 50, 1, 51}, d[5] + d[6] + d[7]}};
    const QJsonArray read = gif["frames"].toArray();
    QCOMPARE(read.size(), stored.size());
    const ColourTable colours = MakeColourTable(palette, {std::uint8_t(low), std::uint8_t(high)});
    for (qsizetype n = 0; n < read.size(); ++n) {
        const QJsonObject frame = read[n].toObject();
        QCOMPARE(frame["delay"].toInt(), stored[n].delay * 10);
        QJsonArray box;
        for (int side : stored[n].box)
            box.append(side * zoom);
        QCOMPARE(frame["box"].toArray(), box);
        QCOMPARE(frame["disposal"].toInt(), 1); // left in place
        const QByteArray rgb = QByteArray::fromHex(frame["rgb"].toString().toLatin1());
        QCOMPARE(rgb.size(), qsizetype(FramePixels * zoom * zoom * 3));
        const FramePicture& pixels = frames[stored[n].frame].Pixels;
        for (int y = 0; y < FrameHeight * zoom; ++y)
            for (int x = 0; x < FrameWidth * zoom; ++x) {
                const std::uint32_t want = colours[pixels[(y / zoom) * FrameWidth + x / zoom]];
                const auto* at = reinterpret_cast<const std::uint8_t*>(rgb.constData()) +
                                 3 * (y * FrameWidth * zoom + x);
                const std::uint32_t got = 0xff000000u | at[0] << 16 | at[1] << 8 | at[2];
                if (got != want)
                    QFAIL(qPrintable(QString("frame %1 at (%2, %3): %4, not %5")
                                         .arg(n)
                                         .arg(x)
                                         .arg(y)
                                         .arg(got, 8, 16)
                                         .arg(want, 8, 16)));
            }
    }
}

void TestExport::gifDelaysKeepTheTotalTime_data() {
    QTest::addColumn<std::vector<double>>("seconds"); // each frame shown
    QTest::addColumn<int>("total");                   // hundredths, all delays together
    QTest::addColumn<int>("shortest");
    QTest::addColumn<int>("longest");
    QTest::addColumn<int>("stored"); // frames in the file: one picture throughout
    QTest::newRow("a third of a second, 300 times")
        << std::vector<double>(300, 1.0 / 3) << 10000 << 33 << 34 << 1;
    QTest::newRow("the camera's pace, 0.6021 s")
        << std::vector<double>(1000, 0.6021) << 60210 << 60 << 61 << 1;
    QTest::newRow("faster than a hundredth") << std::vector<double>(50, 0.004) << 20 << 0 << 1 << 1;
    // Beyond one delay's reach: cut to it, owed to no later frame; the file
    // shows the picture again to hold the longer time.
    QTest::newRow("an hour's pause")
        << std::vector<double>{0.5, 3600, 0.5} << 100 + 65535 << 50 << 65535 << 3;
}

void TestExport::gifDelaysKeepTheTotalTime() {
    QFETCH(std::vector<double>, seconds);
    QFETCH(int, total);
    QFETCH(int, shortest);
    QFETCH(int, longest);
    QFETCH(int, stored);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.gif");
    GifWriter gif(QFile::encodeName(path).toStdString(), MakeColourTable(PaletteKind::Gray, {}), 1);
    const FramePicture picture = RandomPicture(1);
    for (double s : seconds)
        gif.Add(picture, s);
    gif.Finish();
    const std::vector<std::uint16_t>& delays = gif.Delays();
    QCOMPARE(std::accumulate(delays.begin(), delays.end(), 0), total);
    QCOMPARE(int(*std::min_element(delays.begin(), delays.end())), shortest);
    QCOMPARE(int(*std::max_element(delays.begin(), delays.end())), longest);
    // The file holds the same time in its own frames, each the same picture.
    const QJsonArray read = ReadGif(path)["frames"].toArray();
    QCOMPARE(read.size(), qsizetype(stored));
    int milliseconds = 0;
    for (const QJsonValue& frame : read) {
        milliseconds += frame.toObject()["delay"].toInt();
        QCOMPARE(frame.toObject()["rgb"], read[0].toObject()["rgb"]);
    }
    QCOMPARE(milliseconds, total * 10);
}

/// A PNG a frame in a new folder, named by its local time to the
/// millisecond (two frames of one millisecond kept apart), each the frame's
/// colours at the zoom; nothing else in the folder.
void TestExport::pngFolderNamedByFrameTime() {
    std::vector<KeptFrame> frames = Frames(4, 1, {0, 0.6, 0.0004, 61.25});
    QTemporaryDir dir;
    const QString folder = dir.filePath("run");
    const ExportLook look{PaletteKind::Iron, {30, 220}, 2};
    QVERIFY(ExportFrames(frames, ExportFormat::PngFolder, look, folder, Always));
    const QStringList names{"2026-12-21T23-21-07.123.png", "2026-12-21T23-21-07.723.png",
                            "2026-12-21T23-21-07.723_2.png", "2026-12-21T23-22-08.973.png"};
    QCOMPARE(EntriesOf(folder), names);
    QCOMPARE(EntriesOf(dir.path()), QStringList{"run"});
    const ColourTable colours = MakeColourTable(look.Palette, look.Range);
    for (qsizetype n = 0; n < names.size(); ++n) {
        const QImage png(QDir(folder).filePath(names[n]));
        QCOMPARE(png.size(), QSize(FrameWidth * 2, FrameHeight * 2));
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                if (png.pixel(x, y) != colours[frames[n].Pixels[(y / 2) * FrameWidth + x / 2]])
                    QFAIL(qPrintable(QString("%1 at (%2, %3)").arg(names[n]).arg(x).arg(y)));
    }
}

/// One line a frame: number, local time, period (none for the first), and
/// the figures of the values as sent, whatever the look.
void TestExport::csvHoldsEachFramesFigures() {
    std::vector<KeptFrame> frames = Frames(3, 41, {0, 0.6021, 1.5});
    frames[0].Pixels.fill(7);
    for (int i = 0; i < FramePixels; ++i)
        frames[1].Pixels[i] = std::uint8_t(i % 96); // a ramp across each row: mean 47.5
    frames[2].Pixels.fill(0);
    frames[2].Pixels[100] = 254;
    QTemporaryDir dir;
    const QString path = dir.filePath("figures.csv");
    QVERIFY(
        ExportFrames(frames, ExportFormat::Csv, {PaletteKind::Iron, {50, 60}, 3}, path, Always));
    QCOMPARE(ReadText(path), QString("frame,time,period,minimum,maximum,mean\n"
                                     "41,2026-12-21T23:21:07.123+00:00,,7,7,7.000\n"
                                     "42,2026-12-21T23:21:07.725+00:00,0.602100,0,95,47.500\n"
                                     "43,2026-12-21T23:21:09.225+00:00,1.500000,0,254,0.037\n"));
}

void TestExport::chosenFrames_data() {
    QTest::addColumn<int>("taken");
    QTest::addColumn<qulonglong>("first");
    QTest::addColumn<qulonglong>("last");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QList<int>>("numbers");
    using Span = ExportRange::Span;
    // Ten kept of twelve: 3 to 12, ending a second apart.
    QTest::newRow("all kept") << int(Span::All) << 0ull << 0ull << 0.0
                              << QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QTest::newRow("numbers") << int(Span::Numbers) << 5ull << 7ull << 0.0 << QList<int>{5, 6, 7};
    QTest::newRow("numbers partly dropped")
        << int(Span::Numbers) << 1ull << 4ull << 0.0 << QList<int>{3, 4};
    QTest::newRow("numbers none kept")
        << int(Span::Numbers) << 13ull << 20ull << 0.0 << QList<int>{};
    QTest::newRow("the last 2.5 s")
        << int(Span::LastSeconds) << 0ull << 0ull << 2.5 << QList<int>{10, 11, 12};
    QTest::newRow("the last 2 s, an end on the edge")
        << int(Span::LastSeconds) << 0ull << 0ull << 2.0 << QList<int>{10, 11, 12};
}

void TestExport::chosenFrames() {
    QFETCH(int, taken);
    QFETCH(qulonglong, first);
    QFETCH(qulonglong, last);
    QFETCH(double, seconds);
    QFETCH(QList<int>, numbers);
    FrameHistory history(10);
    for (const KeptFrame& frame : Frames(12))
        history.Keep(frame.Pixels, frame.EndedAt, frame.WallMs, frame.Period, frame.PixelsSent);
    const std::vector<KeptFrame> chosen =
        ChosenFrames(history, {ExportRange::Span(taken), first, last, seconds});
    QList<int> got;
    for (const KeptFrame& frame : chosen) {
        got << int(frame.Number);
        QCOMPARE(frame.Pixels, RandomPicture(unsigned(frame.Number)));
    }
    QCOMPARE(got, numbers);
}

void TestExport::failureLeavesNoFileUnderTheName_data() {
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("path"); // <dir> is the test's folder
    QTest::addColumn<int>("limit");    // bytes any file may grow to; 0 for none
    QTest::addColumn<QString>("message");
    const QString full = "the file grew larger than this system allows";
    QTest::newRow("GIF, no such folder")
        << ExportFormat::Gif << "<dir>/gone/a.gif" << 0
        << "cannot export to <dir>/gone/a.gif: the folder <dir>/gone does not exist";
    QTest::newRow("GIF, a folder nobody writes") << ExportFormat::Gif << "/proc/a.gif" << 0
                                                 << "cannot export to /proc/a.gif: no permission "
                                                    "to write there; choose a folder of your own";
    QTest::newRow("GIF, a device")
        << ExportFormat::Gif << "/dev/full" << 0
        << "cannot export to /dev/full: it is not a regular file, and is kept as it is";
    QTest::newRow("GIF, the disk full while writing")
        << ExportFormat::Gif << "<dir>/kept.gif" << 20000
        << "cannot export to <dir>/kept.gif: " + full;
    QTest::newRow("CSV, the disk full while writing")
        << ExportFormat::Csv << "<dir>/kept.csv" << 1000
        << "cannot export to <dir>/kept.csv: " + full;
    QTest::newRow("CSV, a folder")
        << ExportFormat::Csv << "<dir>" << 0
        << "cannot export to <dir>: it is a folder; give the name of a file";
    QTest::newRow("video, no such folder")
        << ExportFormat::Video << "<dir>/gone/a.webm" << 0
        << "cannot export to <dir>/gone/a.webm: the folder <dir>/gone does not exist";
    QTest::newRow("video, the disk full while writing")
        << ExportFormat::Video << "<dir>/kept.gif" << 2000
        << "cannot export to <dir>/kept.gif: " + full;
    QTest::newRow("PNGs, the disk full while writing")
        << ExportFormat::PngFolder << "<dir>/run" << 2000 << "cannot export to <dir>/run: " + full;
    QTest::newRow("PNGs, a folder there already")
        << ExportFormat::PngFolder << "<dir>/kept.gif" << 0
        << "cannot export to <dir>/kept.gif: something is there already; give the name of a new "
           "folder, so that nothing is overwritten";
}

/// Refused or failed halfway, it says why in one sentence; a file that was
/// under the name is as it was, and no temporary file is left.
void TestExport::failureLeavesNoFileUnderTheName() {
    QFETCH(ExportFormat, format);
    QFETCH(QString, path);
    QFETCH(int, limit);
    QFETCH(QString, message);
    QTemporaryDir dir;
    path.replace("<dir>", dir.path());
    for (const char* name : {"kept.gif", "kept.csv"}) {
        QFile earlier(dir.filePath(name));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    const QStringList before = EntriesOf(dir.path());
    const QStringList devices = EntriesOf("/dev");
    try {
        std::optional<FileSizeLimit> full;
        if (limit) full.emplace(rlim_t(limit));
        ExportFrames(Frames(40), format, {PaletteKind::Gray, {}, 4}, path, Always);
        QFAIL("the export was written");
    } catch (const ExportError& e) {
        QCOMPARE(QString(e.what()), QString(message).replace("<dir>", dir.path()));
    }
    QCOMPARE(EntriesOf(dir.path()), before);
    QCOMPARE(ReadText(dir.filePath("kept.gif")), QString("earlier"));
    QCOMPARE(ReadText(dir.filePath("kept.csv")), QString("earlier"));
    QCOMPARE(EntriesOf("/dev"), devices);
}

void TestExport::folderKeepsWhatCameMeanwhile_data() {
    QTest::addColumn<bool>(
        "folder"); ///< put under the name while the frames were written; else a file
    QTest::newRow("an empty folder") << true;
    QTest::newRow("a file") << false;
}

/// The folder of PNGs is put in place only where nothing is: what someone
/// put under its name while it was written stays, and the frames go.
void TestExport::folderKeepsWhatCameMeanwhile() {
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString path = dir.filePath("run");
    StagedFolder staged(path.toStdString());
    staged.Add("frame.png", "png", 3);
    if (folder) {
        QVERIFY(QDir(dir.path()).mkdir("run"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone's");
    }
    try {
        staged.Commit();
        QFAIL("the folder was put in place");
    } catch (const ExportError& e) {
        QCOMPARE(QString(e.what()),
                 "cannot export to " + path + ": something was put there meanwhile, and is kept");
    }
    QCOMPARE(EntriesOf(dir.path()), QStringList{"run"});
    if (folder)
        QCOMPARE(EntriesOf(path), QStringList{});
    else
        QCOMPARE(ReadText(path), QString("someone's"));
}

void TestExport::cancelLeavesNothing_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("GIF") << int(ExportFormat::Gif);
    QTest::newRow("PNGs") << int(ExportFormat::PngFolder);
    QTest::newRow("CSV") << int(ExportFormat::Csv);
}

/// Cancel pressed on the progress bar while frames are written: nothing is
/// left, not even a temporary file, and neither success nor failure is told.
void TestExport::cancelLeavesNothing() {
    QFETCH(int, format);
    FrameHistory history;
    for (const KeptFrame& frame : Frames(30))
        history.Keep(frame.Pixels, frame.EndedAt, frame.WallMs, frame.Period, frame.PixelsSent);
    QWidget window;
    ExportDialog dialog(history, &window);
    dialog.ProgressDelayMs = 0;
    dialog.Format->setCurrentIndex(format);
    QTemporaryDir dir;
    const QString path = dir.filePath("export");
    QSignalSpy exported(&dialog, &ExportDialog::Exported);
    QSignalSpy failed(&dialog, &ExportDialog::Warned);
    int framesWhenCancelled = -1;
    dialog.AskPath = [&](ExportFormat, const QString&) {
        // Run when the export first lets events through: after its first frame.
        QTimer::singleShot(0, &dialog, [&] {
            if (auto* progress = dialog.findChild<QProgressDialog*>()) {
                framesWhenCancelled = progress->value();
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            }
        });
        return path;
    };
    dialog.show();
    QTest::mouseClick(dialog.ExportButton, Qt::LeftButton);
    QVERIFY(framesWhenCancelled > 0);
    QVERIFY(framesWhenCancelled < 30);
    QCOMPARE(EntriesOf(dir.path()), QStringList{});
    QCOMPARE(exported.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(dialog.isVisible());
}

/// Frames chosen by number in the dialog, with its look, are the GIF's
/// frames; the dialog closes once it is written, offering the first frame's time.
void TestExport::dialogExportsTheRangeChosen() {
    FrameHistory history;
    const std::vector<KeptFrame> frames = Frames(8);
    for (const KeptFrame& frame : frames)
        history.Keep(frame.Pixels, frame.EndedAt, frame.WallMs, frame.Period, frame.PixelsSent);
    QWidget window;
    ExportDialog dialog(history, &window);
    dialog.show();
    QCOMPARE(dialog.Kept->text(), QString("Frames 1 to 8 are kept."));
    // The last number offered follows the frames that come, until the user gives one.
    for (const KeptFrame& frame : Frames(1))
        history.Keep(frame.Pixels, frame.EndedAt + 50, frame.WallMs, frame.Period,
                     frame.PixelsSent);
    dialog.Refresh();
    QCOMPARE(dialog.LastNumber->value(), 9);
    dialog.FirstNumber->setValue(3);
    dialog.LastNumber->setValue(5);
    QVERIFY(dialog.NumberRange->isChecked());
    // Frames that come while it is open are offered too; the numbers typed stay.
    for (const KeptFrame& frame : Frames(2))
        history.Keep(frame.Pixels, frame.EndedAt + 100, frame.WallMs, frame.Period,
                     frame.PixelsSent);
    dialog.Refresh();
    QCOMPARE(dialog.Kept->text(), QString("Frames 1 to 11 are kept."));
    QCOMPARE(dialog.FirstNumber->value(), 3);
    QCOMPARE(dialog.LastNumber->value(), 5);
    QCOMPARE(dialog.LastNumber->maximum(), 11);
    // An inspector's look, offered; the user changes the palette and zoom.
    dialog.UseLook({PaletteKind::Iron, {200, 40}, 3});
    QCOMPARE(dialog.ChosenLook().Palette, PaletteKind::Iron);
    QCOMPARE(dialog.ChosenLook().Range, (DisplayRange{40, 200}));
    QCOMPARE(dialog.ChosenLook().Zoom, 3);
    dialog.Palette->setCurrentIndex(1); // inverted gray
    dialog.Low->setValue(0);
    dialog.High->setValue(255);
    dialog.Zoom->setValue(1);
    QTemporaryDir dir;
    QString offered;
    dialog.AskPath = [&](ExportFormat, const QString& name) {
        offered = name;
        return dir.filePath("three.gif");
    };
    QSignalSpy exported(&dialog, &ExportDialog::Exported);
    QTest::mouseClick(dialog.ExportButton, Qt::LeftButton);
    QCOMPARE(offered, QString("serialcam-2026-12-21T23-21-09.123.gif"));
    QCOMPARE(exported.count(), 1);
    QVERIFY(!dialog.isVisible());
    const QJsonArray read = ReadGif(dir.filePath("three.gif"))["frames"].toArray();
    QCOMPARE(read.size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QByteArray rgb = QByteArray::fromHex(read[n].toObject()["rgb"].toString().toLatin1());
        const int value = frames[2 + n].Pixels[0];
        QCOMPARE(int(std::uint8_t(rgb[0])), 255 - value);
        QCOMPARE(read[n].toObject()["delay"].toInt(), 1000);
    }
}

/// Frames from a pseudo-terminal into the real window, exported through its
/// context menu in gray at 4x: each GIF frame is what the enlarged view
/// showed of it, the last one exactly what it shows now.
void TestExport::exportFromTheWindowsContextMenu() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    std::vector<Bytes> sent;
    for (unsigned seed : {90u, 91u, 92u}) {
        sent.push_back(::RandomPixels(FramePixels, seed));
        pty.Write(Framed(sent.back()));
        QVERIFY(QTest::qWaitFor([&] { return ShowsFrame(form, sent.back()); }, 5000));
    }
    QTemporaryDir dir;
    form.findChild<ExportDialog*>("Exporter")->AskPath = [&](ExportFormat, const QString&) {
        return dir.filePath("w.gif");
    };
    form.findChild<QMenu*>("ContextMenu")->popup(form.mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(form.findChild<QMenu*>("ContextMenu")->isVisible());
    QTest::keyClick(form.findChild<QMenu*>("ContextMenu"), 'e');
    QTRY_VERIFY(form.findChild<ExportDialog*>("Exporter")->isVisible());
    QCOMPARE(form.findChild<ExportDialog*>("Exporter")->Kept->text(),
             QString("Frames 1 to 3 are kept."));
    QCOMPARE(form.findChild<ExportDialog*>("Exporter")->Zoom->value(), 4);
    QTest::mouseClick(form.findChild<ExportDialog*>("Exporter")->ExportButton, Qt::LeftButton);
    const QJsonArray read = ReadGif(dir.filePath("w.gif"))["frames"].toArray();
    QCOMPARE(read.size(), 3);
    const QImage large = Shown(form.findChild<PictureView*>("Picture2"));
    for (int n = 0; n < 3; ++n) {
        const QByteArray rgb = QByteArray::fromHex(read[n].toObject()["rgb"].toString().toLatin1());
        for (int y = 0; y < FrameHeight * 4; ++y)
            for (int x = 0; x < FrameWidth * 4; ++x) {
                const int level = std::uint8_t(rgb[3 * (y * FrameWidth * 4 + x)]);
                if (level != sent[n][(71 - y / 4) * FrameWidth + 95 - x / 4] ||
                    (n == 2 && !IsGray(large.pixel(x, y), level)))
                    QFAIL(qPrintable(QString("frame %1 at (%2, %3)").arg(n).arg(x).arg(y)));
            }
    }
}

/// The dialog is worked from the keyboard: each button and labelled box
/// has its own access key.
void TestExport::everyChoiceHasAnAccessKeyOfItsOwn() {
    FrameHistory history;
    ExportDialog dialog(history, nullptr);
    QStringList texts;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) texts << button->text();
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy()) texts << label->text();
    QStringList keys;
    for (const QString& text : texts) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        QVERIFY2(!key.isEmpty(), qPrintable(text + " has no access key"));
        QVERIFY2(!keys.contains(key.toString()), qPrintable(text + " shares its access key"));
        keys << key.toString();
    }
    QCOMPARE(keys.size(), 9); // Format, Palette, Range, Zoom; All, Numbers, Last; Export, Cancel
}

void TestExport::failureBoxTakesKeysAndGivesThemBack_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::newRow("Export, Return") << "export" << int(Qt::Key_Return);
    QTest::newRow("Export, Escape") << "export" << int(Qt::Key_Escape);
    QTest::newRow("inspector's save, Space") << "inspector" << int(Qt::Key_Space);
    QTest::newRow("inspector's save, Escape") << "inspector" << int(Qt::Key_Escape);
}

/// A failure's box opens over the window the action came from, has the keys
/// at once, and gives them back to that window when a key closes it.
void TestExport::failureBoxTakesKeysAndGivesThemBack() {
    QFETCH(QString, from);
    QFETCH(int, key);
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const Bytes pixels = ::RandomPixels(FramePixels, 93);
    pty.Write(Framed(pixels));
    QVERIFY(QTest::qWaitFor([&] { return ShowsFrame(form, pixels); }, 5000));
    QTemporaryDir dir;
    const QString nowhere = dir.filePath("gone/x");
    QWidget* window = nullptr;
    if (from == "export") {
        auto* exporter = form.findChild<ExportDialog*>("Exporter");
        exporter->AskPath = [&](ExportFormat, const QString&) { return nowhere; };
        exporter->show();
        exporter->activateWindow();
        window = exporter;
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QTest::mouseClick(exporter->ExportButton, Qt::LeftButton);
    } else {
        InspectorWindow* inspector = form.OpenInspector();
        inspector->AskPath = [&](const QString&, const QString&, const QString&) {
            return nowhere;
        };
        inspector->show();
        inspector->activateWindow();
        window = inspector;
        QTRY_COMPARE(QApplication::activeWindow(), window);
        inspector->SavePng->trigger();
    }
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
    QCOMPARE(box->parentWidget(), window);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(box));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTRY_COMPARE(QApplication::activeWindow(), window);
    QVERIFY(window->isVisible());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
