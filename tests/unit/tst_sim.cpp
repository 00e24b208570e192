// The camera's stand-in: its command line, the pictures it draws as the
// viewer shows them, the faults it plays at their rates, the recordings it
// plays back, its pace on a real pseudo-terminal, and the serialcam-sim
// program itself.

#include "core/line/LineSpeed.h"
#include "tests/support/PortChecks.h"
#include "tests/support/TestFrames.h"
#include "tools/sim/FramePattern.h"
#include "tools/sim/FrameStream.h"
#include "tools/sim/Pty.h"
#include "tools/sim/Recording.h"
#include "tools/sim/SimOptions.h"
#include "tools/sim/Simulator.h"

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Piece = std::span<const std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// A frame on the line is a start marker, the pixels and an end marker: 96 x 72 = 6912 pixels and
// two markers make 6914 bytes, the size the damaged-index message in badArguments_data also names.
constexpr std::size_t FrameBytes = FramePixels + 2;

// Goes through the real parser, so a bad argument throws std::invalid_argument here, just as
// badArguments expects. Tests that need a stream with certain faults use the same path, and so
// exercise the parser as well.
SimOptions Options(const QStringList& args) {
    std::vector<std::string> list;
    for (const QString& arg : args)
        list.push_back(arg.toStdString());
    return ParseSimOptions(list);
}

/// A frame's pixels as the viewer's small picture shows them, x from the
/// left and y from the top: line L of the frame is row 71 - L, and each
/// line runs left to right.
struct Screen {
    // Starts all black, so a picture built from fewer pixels than a whole frame has 0 in the
    // places that were not filled.
    std::array<std::uint8_t, FramePixels> Pixels{};

    explicit Screen(Piece framePixels) {
        for (std::size_t k = 0; k < framePixels.size(); ++k) {
            const auto line = static_cast<int>(k / FrameWidth);
            const auto position = static_cast<int>(k % FrameWidth);
            Pixels[(FrameHeight - 1 - line) * FrameWidth + position] = framePixels[k];
        }
    }
    // There is no range check: x must be 0 to 95 and y 0 to 71. Callers that look at a neighbour
    // test the edge first.
    std::uint8_t operator()(int x, int y) const { return Pixels[y * FrameWidth + x]; }
};

// Draws straight from the pattern, without markers, faults or a stream, so tests can ask for any
// frame number without making the frames before it.
Screen Drawn(SimPattern pattern, std::uint64_t frameNumber) {
    std::array<std::uint8_t, FramePixels> pixels{};
    DrawPattern(pattern, frameNumber, pixels);
    return Screen(pixels);
}

/// The digit shown in counter place index, or -1 when the cells match none.
int ReadDigit(const Screen& screen, int index) {
    // Tries the ten glyphs in turn. The first cell that differs clears same, which ends both inner
    // loops and moves on to the next digit.
    for (int digit = 0; digit < 10; ++digit) {
        bool same = true;
        for (int row = 0; row < GlyphHeight && same; ++row)
            for (int col = 0; col < GlyphWidth && same; ++col) {
                // Steps by CounterScale, so one pixel is sampled for each glyph cell, its top left
                // one; the other pixels of a magnified cell are not looked at.
                const int x = CounterLeft + index * CounterAdvance + col * CounterScale;
                const int y = CounterTop + row * CounterScale;
                // The two sides are compared as truths, so a lit pixel where the glyph has a gap
                // counts against the digit just as a dark pixel on a '#' does. Without that, a
                // solid block would match every glyph.
                same = (screen(x, y) == 254) == (DigitGlyphs[digit][row][col] == '#');
            }
        if (same) return digit;
    }
    return -1;
}

/// The number the counter shows, or -1 when a digit cannot be read.
std::int64_t ReadCounter(const Screen& screen) {
    // Signed, so that -1 can stand for an unreadable counter without clashing with a real frame
    // number.
    std::int64_t number = 0;
    for (int index = 0; index < CounterDigits; ++index) {
        const int digit = ReadDigit(screen, index);
        // One unreadable place spoils the whole number. Skipping it would turn a damaged 142 into
        // a believable 42.
        if (digit < 0) return -1;
        // Places are read from the left, leading zeros included: 0 0 0 0 4 2 builds up as 0, 0, 0,
        // 0, 4, 42.
        number = number * 10 + digit;
    }
    return number;
}

/// The bytes before each end marker of the stream; tail gets what follows
/// the last one.
std::vector<Piece> BeforeEachEnd(const Bytes& stream, Piece* tail = nullptr) {
    // The pieces and the tail are views into stream, not copies, so the stream must be a named
    // object that outlives them. The markers themselves belong to no piece.
    std::vector<Piece> pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (stream[i] == FrameEnd) {
            // Two end markers in a row give an empty piece, which is why callers check the size or
            // emptiness before they look at piece[0].
            pieces.emplace_back(stream.data() + from, i - from);
            from = i + 1;
        }
    // When the stream ends with a marker, from equals its size and the tail is empty; when it
    // holds no marker at all, the tail is the whole stream.
    if (tail) *tail = Piece(stream).subspan(from);
    return pieces;
}

/// The square of the moving pattern: the box of black pixels on screen.
struct Box {
    // The edges start inside out, so the first black pixel sets all four through min and max.
    // Right stays -1 until then, and that is what Empty looks at.
    int Left = FrameWidth, Right = -1, Top = FrameHeight, Bottom = -1;
    bool Empty() const { return Right < 0; }
    // Both edges belong to the box, hence the + 1: Left 0 and Right 3 are 4 pixels. For an empty
    // box the result is negative, so ask Empty first.
    int Width() const { return Right - Left + 1; }
    int Height() const { return Bottom - Top + 1; }
};

// Takes every 0 on screen as part of the square. That holds for the moving pattern, whose gradient
// stays at 40 or above, as movingGradientShowsWhichWayIsUp checks; the counter's background is 0
// too, so this is no use there.
Box BlackBox(const Screen& screen) {
    Box box;
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x)
            if (screen(x, y) == 0) {
                box.Left = std::min(box.Left, x);
                box.Right = std::max(box.Right, x);
                box.Top = std::min(box.Top, y);
                box.Bottom = std::max(box.Bottom, y);
            }
    return box;
}

int OpenReader(const std::string& path) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
    // leaves the waiting to poll and its time limit. O_CLOEXEC keeps child processes from
    // inheriting the reader, which would hold the line open after the test closed it.
    return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

/// Reads from fd until count bytes came or nothing came for five seconds.
Bytes ReadBytes(int fd, std::size_t count) {
    // Sized in full at first so that read can fill it in place; the cut to what really came is
    // made at the end.
    Bytes bytes(count);
    std::size_t have = 0;
    while (have < count) {
        pollfd p{fd, POLLIN, 0};
        // The five seconds begin anew with each wait, so a slow but steady stream may take far
        // longer in all. A poll that fails ends the reading just as silence does.
        if (::poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = ::read(fd, bytes.data() + have, count - have);
        // A read may bring fewer bytes than asked for, so they add up in have. EAGAIN and EINTR
        // mean try again; an end of file or another error ends the loop with what is there.
        if (n > 0)
            have += static_cast<std::size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    // A short result is how failure shows: callers compare the size or the content with what they
    // expected. Asking for one byte too many turns this round into a check that nothing follows.
    bytes.resize(have);
    return bytes;
}

/// StreamFrames on a thread of its own, stopped and joined when it goes.
struct SimThread {
    // Set by the test's thread while StreamFrames reads it on its own, so it has to be atomic.
    std::atomic<bool> Stop{false};
    // Plain values, filled in by the worker. Read them, and Error, after Join and not before: the
    // join is what makes the worker's writes visible to the test's thread.
    std::uint64_t Written = 0;
    QString Error;
    // Declared last on purpose. Members are built in order, and the thread starts running at once,
    // so Stop, Written and Error must exist before it does.
    std::thread Thread;

    // The worker keeps a pointer to this object but its own copies of fd and options, so a
    // temporary SimOptions is fine. The descriptor must stay open until the join: declare the Pty
    // before the SimThread, so that it is destroyed after it.
    SimThread(int fd, const SimOptions& options)
        : Thread([this, fd, options] {
              // An exception that left the thread's function would end the whole test program, so
              // its text is kept for the test to compare. Written then stays 0.
              try {
                  Written = StreamFrames(fd, options, Stop);
              } catch (const std::exception& e) {
                  Error = e.what();
              }
          }) {}
    ~SimThread() { Join(); }
    // Raises the flag before joining, as a stream without an end would otherwise keep the join
    // waiting. May be called more than once: the destructor calls it again after a test has, and
    // joinable makes that harmless.
    void Join() {
        Stop = true;
        if (Thread.joinable()) Thread.join();
    }
};

/// A file holding bytes, in a folder that lasts as long as the test program.
QString RecordingFile(const QString& name, const Bytes& bytes) {
    // Static, so all calls share one folder, made on the first call and removed when the program
    // ends. Rows made in a _data slot can therefore name a file that the test opens later. A name
    // used twice replaces the earlier file.
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    // A short write counts as failure too. qFatal ends the program, since no test that needs the
    // recording could mean anything without it.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()))
        qFatal("cannot write the test recording %s", qPrintable(path));
    return path;
}

/// A line as a camera might leave it in a recording: the second half of a
/// frame (the recording began inside it), stray bytes, frames with 253 among
/// their pixels, and a frame cut off by the end of the recording.
Bytes CameraLine() {
    // Builds 23247 bytes in all: 1500 and an end marker, 4 stray bytes, three frames of 6914, then
    // a start marker with 999 pixels after it. The content is the same on every call, so tests can
    // make it again to compare.
    Bytes line(Bytes(1500, 7));
    line.push_back(FrameEnd);
    // 254 is the highest pixel value and not a marker, so it must pass as a stray byte like the
    // others.
    for (std::uint8_t stray : {0, 9, 254, 1})
        line.push_back(stray);
    for (std::uint8_t seed = 0; seed < 3; ++seed) {
        Bytes pixels(FramePixels);
        // Seeded with the frame's index, so the three frames differ from each other but not from
        // one run to the next.
        std::mt19937 rng(seed);
        // The remainder by 255 gives 0 to 254. A 255 would end the frame early, while 253, the
        // start marker's value, may well occur and is wanted here.
        for (auto& p : pixels)
            p = std::uint8_t(rng() % 255);
        line.push_back(FrameStart);
        line.insert(line.end(), pixels.begin(), pixels.end());
        line.push_back(FrameEnd);
    }
    line.push_back(FrameStart);
    line.insert(line.end(), 999, 120);
    return line;
}

// Writes the text as it is, without line-ending changes. The tests use it for the .times index
// that lies beside a recording.
void TextFile(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        qFatal("cannot write %s", qPrintable(path));
}

// What a looped replay should send: the copies follow each other with nothing in between. Zero
// times gives an empty result.
Bytes Repeated(const Bytes& bytes, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

// What is left of a finished serialcam-sim: its exit code and all it wrote on its two outputs.
struct Run {
    int ExitCode;
    QString Out, Err;
};

// Starts the program without a shell, so arguments need no quoting and an empty one arrives as
// such. Meant for runs that end by themselves; an endless stream would sit out the ten seconds.
Run RunSim(const QStringList& args) {
    QProcess process;
    process.start(SIM_BINARY, args);
    process.waitForFinished(10000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

/// Starts serialcam-sim on its own pseudo-terminal and returns the path it printed.
QString StartOnPty(QProcess& process, const QStringList& args) {
    // The caller owns the process, because the pseudo-terminal lasts no longer than the program
    // does. Any failure to start or to print a line in time gives an empty path.
    process.start(SIM_BINARY, args);
    if (!process.waitForStarted(5000)) return {};
    // Output may arrive in parts, so this waits for a complete line; reading at the first bytes
    // could return half a path.
    while (!process.canReadLine())
        if (!process.waitForReadyRead(5000)) return {};
    // trimmed takes off the newline, which would otherwise become part of the name handed to open.
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for its namesake. Each row is a run of its own, fetched by column name with QFETCH, so the
// names must match in both.
class TestSim : public QObject {
    Q_OBJECT
  private slots:
    void goodArguments_data();
    void goodArguments();
    void helpWinsOverEverything_data();
    void helpWinsOverEverything();
    void badArguments_data();
    void badArguments();

    void cleanStreamIsWholeFrames_data();
    void cleanStreamIsWholeFrames();
    void counterShowsTheFrameNumber_data();
    void counterShowsTheFrameNumber();
    void counterCountsTheStreamsFrames();
    void movingSquareCrossesLeftToRight();
    void movingGradientShowsWhichWayIsUp();
    void noiseUsesEveryGrayLevel();
    void sameSeedSameStream();

    void faultAtItsRate_data();
    void faultAtItsRate();
    void flipsOneBitAtItsRate_data();
    void flipsOneBitAtItsRate();

    void replayArguments();
    void replayIsTheRecordingUnchanged_data();
    void replayIsTheRecordingUnchanged();
    void replayedFramesAreFoundByTheirMarkers();
    void faultsOnAReplayAreTheFaultsOnDrawnFrames_data();
    void faultsOnAReplayAreTheFaultsOnDrawnFrames();

    void pace_data();
    void pace();
    void writesWhatMakeStreamMakes();
    void stopsPromptly_data();
    void stopsPromptly();

    void programHelpAndErrors_data();
    void programHelpAndErrors();
    void programStreamsIntoItsOwnPty();
    void programWaitsForTheReaderAfterItsFrames();
    void programWritesIntoAFile_data();
    void programWritesIntoAFile();
    void programWritesToAGivenTerminal_data();
    void programWritesToAGivenTerminal();
    void programReplaysARecordingIntoItsOwnPty();
    void replayKeepsTheRecordedGaps();
    void programLoopsARecordingIntoAGivenTerminal();
};

void TestSim::goodArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("fps");
    QTest::addColumn<qulonglong>("frames");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<qulonglong>("seed");
    QTest::addColumn<QList<double>>("rates"); // drop-start, drop-end, noise, short, long, flip

    // The pattern travels through the table as an int, a type Qt Test can store without
    // registration; goodArguments casts the parsed value the same way.
    const int moving = int(SimPattern::Moving);
    const QList<double> none{0, 0, 0, 0, 0, 0};
    // Fixes the defaults: 115200 baud, no frame rate, frames without end, the moving pattern, seed
    // 1 and no faults. The rows after it change one thing at a time and expect the rest to stay as
    // it is here.
    QTest::newRow("nothing") << QStringList{} << "" << 115200 << 0.0 << 0ull << moving << 1ull
                             << none;
    QTest::newRow("path") << QStringList{"/dev/pts/3"} << "/dev/pts/3" << 115200 << 0.0 << 0ull
                          << moving << 1ull << none;
    QTest::newRow("--port") << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0" << 115200
                            << 0.0 << 0ull << moving << 1ull << none;
    QTest::newRow("--port=") << QStringList{"--port=/dev/ttyUSB0"} << "/dev/ttyUSB0" << 115200
                             << 0.0 << 0ull << moving << 1ull << none;
    QTest::newRow("path after options")
        << QStringList{"--frames", "5", "/dev/pts/4"} << "/dev/pts/4" << 115200 << 0.0 << 5ull
        << moving << 1ull << none;
    QTest::newRow("baud 0") << QStringList{"--baud", "0"} << "" << 0 << 0.0 << 0ull << moving
                            << 1ull << none;
    QTest::newRow("baud=9600") << QStringList{"--baud=9600"} << "" << 9600 << 0.0 << 0ull << moving
                               << 1ull << none;
    QTest::newRow("highest baud") << QStringList{"--baud", "4000000"} << "" << 4000000 << 0.0
                                  << 0ull << moving << 1ull << none;
    // Baud keeps its default of 115200 when --fps is given, so the two values stand side by side
    // in the options; Fps above 0 is what tells the cases apart.
    QTest::newRow("fps fraction") << QStringList{"--fps", "0.5"} << "" << 115200 << 0.5 << 0ull
                                  << moving << 1ull << none;
    QTest::newRow("lowest fps") << QStringList{"--fps", "0.001"} << "" << 115200 << 0.001 << 0ull
                                << moving << 1ull << none;
    QTest::newRow("highest fps") << QStringList{"--fps=1000"} << "" << 115200 << 1000.0 << 0ull
                                 << moving << 1ull << none;
    // The largest value of 64 bits, 2^64 - 1. Parsing through a signed or floating type would lose
    // it.
    QTest::newRow("most frames") << QStringList{"--frames", "18446744073709551615"} << "" << 115200
                                 << 0.0 << 18446744073709551615ull << moving << 1ull << none;
    QTest::newRow("counter") << QStringList{"--pattern", "counter"} << "" << 115200 << 0.0 << 0ull
                             << int(SimPattern::Counter) << 1ull << none;
    QTest::newRow("noise") << QStringList{"--pattern=noise"} << "" << 115200 << 0.0 << 0ull
                           << int(SimPattern::Noise) << 1ull << none;
    QTest::newRow("seed") << QStringList{"--seed", "0"} << "" << 115200 << 0.0 << 0ull << moving
                          << 0ull << none;
    // Six different values, so that two rates swapped in the parser would show. The last one also
    // checks that exponent notation is read.
    QTest::newRow("every fault") << QStringList{"--drop-start", "0.1", "--drop-end", "0.2",
                                                "--noise",      "0.3", "--short",    "0.4",
                                                "--long",       "0.5", "--flip",     "1e-4"}
                                 << "" << 115200 << 0.0 << 0ull << moving << 1ull
                                 << QList<double>{0.1, 0.2, 0.3, 0.4, 0.5, 1e-4};
    // Both ends of the range are allowed, written with and without a decimal point, and the rates
    // not named stay 0.
    QTest::newRow("rates at their bounds")
        << QStringList{"--drop-end=1", "--flip", "0", "--long", "1.0"} << "" << 115200 << 0.0
        << 0ull << moving << 1ull << QList<double>{0, 1, 0, 0, 1, 0};
}

void TestSim::goodArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(double, fps);
    QFETCH(qulonglong, frames);
    QFETCH(int, pattern);
    QFETCH(qulonglong, seed);
    QFETCH(QList<double>, rates);
    const SimOptions options = Options(args);
    QCOMPARE(QString::fromStdString(options.Port), port);
    QCOMPARE(options.Baud, baud);
    QCOMPARE(options.Fps, fps);
    QCOMPARE(qulonglong(options.Frames), frames);
    QCOMPARE(int(options.Pattern), pattern);
    QCOMPARE(qulonglong(options.Seed), seed);
    const FaultRates& f = options.Faults;
    // The extra parentheses keep the macro from splitting the list at its commas. The order must
    // be that of the rates column: drop-start, drop-end, noise, short, long, flip.
    QCOMPARE((QList<double>{f.DropStart, f.DropEnd, f.Noise, f.Short, f.Long, f.Flip}), rates);
    QVERIFY(!options.Help);
}

void TestSim::helpWinsOverEverything_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    // The bad value stands before --help, so the parser must not throw on it before it has looked
    // at the rest of the arguments.
    QTest::newRow("after a bad value") << QStringList{"--baud", "fast", "--help"};
    QTest::newRow("after a path") << QStringList{"/dev/pts/1", "-h"};
}

// A parser that threw would fail the row too, as nothing here catches the exception.
void TestSim::helpWinsOverEverything() {
    QFETCH(QStringList, args);
    QVERIFY(Options(args).Help);
}

void TestSim::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // Templates for the three messages that repeat. The text is compared whole, so a change of
    // wording in the parser must be made here as well.
    const QString baud = "--baud wants a whole number from 0 to 4000000, not '%1'";
    const QString fps = "--fps wants frames a second, from 0.001 to 1000, not '%1'";
    const QString rate = "%1 wants a rate from 0 to 1 (such as 0.05), not '%2'";
    QTest::newRow("unknown option") << QStringList{"--bau", "3"} << "unknown option '--bau'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "unknown option '-x'";
    QTest::newRow("unknown option with value")
        << QStringList{"--speed=3"} << "unknown option '--speed'";
    QTest::newRow("value missing") << QStringList{"--baud"} << "--baud needs a value";
    // An empty value differs from a missing one: the equals sign shows that a value was given, so
    // the complaint is about its content.
    QTest::newRow("empty value") << QStringList{"--baud="} << baud.arg("");
    QTest::newRow("baud a word") << QStringList{"--baud", "fast"} << baud.arg("fast");
    // A word after an option that takes a value is that value even when it begins with a dash, so
    // -1 is reported as a bad baud and not as an unknown option.
    QTest::newRow("baud negative") << QStringList{"--baud", "-1"} << baud.arg("-1");
    QTest::newRow("baud fraction") << QStringList{"--baud", "9600.5"} << baud.arg("9600.5");
    QTest::newRow("baud too high") << QStringList{"--baud", "4000001"} << baud.arg("4000001");
    // Far beyond 64 bits, so it must be refused as a number out of range and not wrap round to
    // something that fits.
    QTest::newRow("baud overflows")
        << QStringList{"--baud", "99999999999999999999999"} << baud.arg("99999999999999999999999");
    QTest::newRow("fps 0") << QStringList{"--fps", "0"} << fps.arg("0");
    QTest::newRow("fps too low") << QStringList{"--fps", "0.0009"} << fps.arg("0.0009");
    QTest::newRow("fps negative") << QStringList{"--fps", "-2"} << fps.arg("-2");
    // Comparisons with NaN are false, so a check for "below the lowest or above the highest" would
    // let it pass. The row makes sure it is refused.
    QTest::newRow("fps nan") << QStringList{"--fps", "nan"} << fps.arg("nan");
    QTest::newRow("fps inf") << QStringList{"--fps", "inf"} << fps.arg("inf");
    QTest::newRow("fps too high") << QStringList{"--fps", "1000.5"} << fps.arg("1000.5");
    // A number with something behind it is refused as a whole; reading just the leading 10 would
    // hide a typing error.
    QTest::newRow("fps with a unit") << QStringList{"--fps", "10fps"} << fps.arg("10fps");
    QTest::newRow("frames negative")
        << QStringList{"--frames", "-5"}
        << "--frames wants a whole number of frames (0 for no end), not '-5'";
    QTest::newRow("seed a word") << QStringList{"--seed", "abc"}
                                 << "--seed wants a whole number, not 'abc'";
    QTest::newRow("rate above 1") << QStringList{"--noise", "1.5"} << rate.arg("--noise", "1.5");
    QTest::newRow("rate negative") << QStringList{"--short", "-0.1"} << rate.arg("--short", "-0.1");
    QTest::newRow("rate nan") << QStringList{"--flip", "nan"} << rate.arg("--flip", "nan");
    QTest::newRow("rate in percent") << QStringList{"--long", "5%"} << rate.arg("--long", "5%");
    QTest::newRow("rate drop-start")
        << QStringList{"--drop-start", "x"} << rate.arg("--drop-start", "x");
    QTest::newRow("rate drop-end") << QStringList{"--drop-end", "2"} << rate.arg("--drop-end", "2");
    QTest::newRow("unknown pattern") << QStringList{"--pattern", "stripes"}
                                     << "--pattern wants moving, counter or noise, not 'stripes'";
    QTest::newRow("baud and fps") << QStringList{"--baud", "9600", "--fps", "2"}
                                  << "--baud and --fps cannot be given together";
    QTest::newRow("two paths") << QStringList{"/dev/pts/1", "/dev/pts/2"}
                               << "two paths given, '/dev/pts/1' and '/dev/pts/2'";
    QTest::newRow("path and --port") << QStringList{"/dev/pts/1", "--port", "/dev/pts/2"}
                                     << "two paths given, '/dev/pts/1' and '/dev/pts/2'";
    QTest::newRow("option twice") << QStringList{"--frames", "1", "--frames", "2"}
                                  << "--frames is given twice";
    QTest::newRow("empty path") << QStringList{""} << "the path is empty";
    QTest::newRow("empty --port") << QStringList{"--port="} << "the path is empty";
    QTest::newRow("replay without a file") << QStringList{"--replay"} << "--replay needs a value";
    QTest::newRow("replay empty path")
        << QStringList{"--replay="} << "--replay needs the path of a recording";
    QTest::newRow("replay missing file")
        << QStringList{"--replay", "/nonexistent/line.rec"}
        << "cannot read the recording /nonexistent/line.rec: No such file or directory";
    QTest::newRow("replay a folder")
        << QStringList{"--replay", "/tmp"} << "the recording /tmp is a folder, not a file";
    // /dev/null can be opened and read but gives no bytes, which makes it an empty recording that
    // is there on every system the test runs on.
    QTest::newRow("replay an empty file")
        << QStringList{"--replay", "/dev/null"}
        << "the recording /dev/null is empty: there is nothing to play";
    // /dev/null would be refused as empty too, so this row also fixes the order: clashing options
    // are reported before the recording's content is. The same goes for the rows with a wrong
    // --loop.
    QTest::newRow("replay and pattern")
        << QStringList{"--replay", "/dev/null", "--pattern", "noise"}
        << "--replay and --pattern cannot be given together: a recording brings its own pictures";
    QTest::newRow("loop alone") << QStringList{"--loop"}
                                << "--loop needs --replay FILE: there is nothing to play again";
    QTest::newRow("loop with a value")
        << QStringList{"--replay", "/dev/null", "--loop=yes"} << "--loop takes no value";
    QTest::newRow("loop twice") << QStringList{"--loop", "--replay", "/dev/null", "--loop"}
                                << "--loop is given twice";
    const QString damaged = RecordingFile("damaged.rec", Framed(RandomPixels(FramePixels, 3)));
    TextFile(damaged + ".times", IndexHeader(0) + "0 0\n99999 1\n");
    QTest::newRow("replay with an index that does not match")
        << QStringList{"--replay", damaged}
        << "the index " + damaged +
               ".times does not match its recording: line 3 names offset 99999, beyond the "
               "recording's 6914 bytes; move it away, or give --baud to pace the recording at "
               "the line's speed";
}

void TestSim::badArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    try {
        Options(args);
        // Reached when nothing was thrown. Without it, a parser that accepted the bad arguments
        // would let the row pass.
        QFAIL("the arguments were taken");
    } catch (const std::invalid_argument& e) {
        QCOMPARE(QString(e.what()), message);
    }
}

void TestSim::cleanStreamIsWholeFrames_data() {
    QTest::addColumn<int>("pattern");
    QTest::newRow("moving") << int(SimPattern::Moving);
    QTest::newRow("counter") << int(SimPattern::Counter);
    QTest::newRow("noise") << int(SimPattern::Noise);
}

void TestSim::cleanStreamIsWholeFrames() {
    QFETCH(int, pattern);
    SimOptions options;
    options.Pattern = SimPattern(pattern);
    constexpr int Frames = 120; // more than one round of the moving square and the counter's block
    const Bytes stream = MakeStream(options, Frames);
    // A clean frame has nothing beside its pixels and two markers, so 120 frames are 120 * 6914 =
    // 829680 bytes.
    QCOMPARE(stream.size(), Frames * FrameBytes);

    Piece tail;
    const auto pieces = BeforeEachEnd(stream, &tail);
    // A 255 among the pixels would split a frame and raise this count; a lost end marker would
    // lower it.
    QCOMPARE(pieces.size(), std::size_t{Frames});
    QVERIFY(tail.empty());
    for (int n = 0; n < Frames; ++n) {
        QCOMPARE(pieces[n].size(), FramePixels + std::size_t{1}); // so no 255 among the pixels
        QCOMPARE(pieces[n][0], FrameStart);
        std::array<std::uint8_t, FramePixels> expected{};
        // Frame n of the stream must be the pattern's frame n, counted from 0. The start marker is
        // skipped in the comparison below.
        DrawPattern(SimPattern(pattern), n, expected);
        QVERIFY2(std::ranges::equal(pieces[n].subspan(1), expected),
                 qPrintable(QString("frame %1 is not the pattern's frame %1").arg(n)));
    }
}

void TestSim::counterShowsTheFrameNumber_data() {
    QTest::addColumn<qulonglong>("frameNumber");
    QTest::addColumn<qlonglong>("shown");
    QTest::newRow("first") << 0ull << 0ll;
    QTest::newRow("7") << 7ull << 7ll;
    QTest::newRow("42") << 42ull << 42ll;
    // This row and the next show all ten digits between them, so every glyph is read at least
    // once.
    QTest::newRow("every digit once") << 123456ull << 123456ll;
    QTest::newRow("the others") << 789012ull << 789012ll;
    QTest::newRow("highest") << 999999ull << 999999ll;
    // The counter has six places and shows the frame number's last six digits: 1000000 shows 0,
    // and 1234567 shows 234567.
    QTest::newRow("rolls over") << 1000000ull << 0ll;
    QTest::newRow("seven digits") << 1234567ull << 234567ll;
}

void TestSim::counterShowsTheFrameNumber() {
    QFETCH(qulonglong, frameNumber);
    QFETCH(qlonglong, shown);
    const Screen screen = Drawn(SimPattern::Counter, frameNumber);
    // Read upright and left to right on the viewer's screen, so a picture
    // upside down or mirrored reads as no number at all.
    QCOMPARE(ReadCounter(screen), shown);
    QCOMPARE(screen(0, 0), 0);
    QCOMPARE(screen(FrameWidth - 1, 0), 0);

    // The block on the bottom edge, 8 wide, one step further each frame.
    const int blockLeft = int(frameNumber % 12) * 8;
    for (int x = 0; x < FrameWidth; ++x) {
        const bool inBlock = x >= blockLeft && x < blockLeft + 8;
        QCOMPARE(screen(x, FrameHeight - 1) == 254, inBlock);
        // Four rows above the bottom one, all must be dark again, which keeps the block a low
        // strip clear of the digits.
        QCOMPARE(screen(x, FrameHeight - 5), 0);
    }
}

void TestSim::counterCountsTheStreamsFrames() {
    SimOptions options;
    options.Pattern = SimPattern::Counter;
    const Bytes stream = MakeStream(options, 25);
    // Skips each piece's start marker and reads the counter from the picture, which ties the
    // position in the stream to the number drawn: the first frame shows 0, the last one 24.
    const auto pieces = BeforeEachEnd(stream);
    QCOMPARE(pieces.size(), 25u);
    for (std::size_t n = 0; n < pieces.size(); ++n)
        QCOMPARE(ReadCounter(Screen(pieces[n].subspan(1))), std::int64_t(n));
}

void TestSim::movingSquareCrossesLeftToRight() {
    bool enteredAtLeft = false, leftAtRight = false;
    Box previous;
    // Two rounds, so that the jump from the right edge back to the left is seen. One round is 56
    // frames: the square, 16 wide, travels 96 + 16 = 112 pixels at 2 a frame.
    for (int n = 0; n < 2 * 56; ++n) {
        const Box box = BlackBox(Drawn(SimPattern::Moving, n));
        // The square may be wholly outside the picture. Keeping the empty box as previous switches
        // off the comparison for the next frame, which has no position to compare with.
        if (box.Empty()) {
            previous = box;
            continue;
        }
        QCOMPARE(box.Top, 28); // 16 high and centred
        QCOMPARE(box.Height(), 16);
        QVERIFY(box.Width() <= 16);
        // A narrower box is a square cut off by an edge, so it must touch the left or the right
        // one; anywhere else it would be misdrawn.
        if (box.Width() < 16) {
            QVERIFY(box.Left == 0 || box.Right == FrameWidth - 1);
            enteredAtLeft |= box.Left == 0;
            leftAtRight |= box.Right == FrameWidth - 1;
        }
        if (!previous.Empty()) {
            // Left moves by 2 only while both boxes are whole: as the square enters, Left stays at
            // 0 and it is Right that moves.
            if (box.Width() == 16 && previous.Width() == 16) QCOMPARE(box.Left, previous.Left + 2);
            // Three cases are right: Right moves on by 2, it is pinned at 95 while the square
            // leaves, or the square has begun a new round at the left with a smaller Right.
            // Anything else is a jump or a step backwards.
            QVERIFY2(box.Right == previous.Right + 2 || box.Right == FrameWidth - 1 ||
                         (box.Left == 0 && box.Right < previous.Right),
                     qPrintable(QString("frame %1").arg(n)));
        }
        previous = box;
    }
    // Both edges must have been seen cutting the square; otherwise a square that pops up whole and
    // vanishes whole would pass too.
    QVERIFY(enteredAtLeft);
    QVERIFY(leftAtRight);
}

void TestSim::movingGradientShowsWhichWayIsUp() {
    const Screen screen = Drawn(SimPattern::Moving, 1); // square at the left edge, x 0..3
    QCOMPARE(screen(FrameWidth - 1, 0), 254);           // top right brightest
    QCOMPARE(screen(FrameWidth - 1, FrameHeight - 1) < screen(FrameWidth - 1, 0), true);
    // Integer arithmetic: 10 * 107 / 95 is 11, so the pixel is 51. At the right end of the bottom
    // row the same formula gives 147, well below the 254 above it.
    QCOMPARE(screen(10, FrameHeight - 1), 40 + 10 * 107 / 95);
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) {
            if (screen(x, y) == 0) continue; // the square
            // The floor of 40 keeps the gradient apart from the square's 0, which BlackBox relies
            // on.
            QVERIFY(screen(x, y) >= 40);
            if (x + 1 < FrameWidth && screen(x + 1, y) != 0)
                QVERIFY(screen(x + 1, y) >= screen(x, y));
            // Rows must get strictly brighter upwards, while neighbours within a row may be equal.
            // That strictness is what tells a picture upside down; a black pixel above belongs to
            // the square and is let pass.
            if (y > 0) QVERIFY(screen(x, y - 1) > screen(x, y) || screen(x, y - 1) == 0);
        }
}

void TestSim::noiseUsesEveryGrayLevel() {
    std::array<int, 256> seen{};
    std::array<std::uint8_t, FramePixels> first{}, second{}, again{};
    DrawPattern(SimPattern::Noise, 0, first);
    DrawPattern(SimPattern::Noise, 1, second);
    DrawPattern(SimPattern::Noise, 0, again);
    for (auto v : first)
        ++seen[v];
    for (auto v : second)
        ++seen[v];
    // Two frames give 13824 pixels over 255 levels, about 54 each, so a level that is missing has
    // been left out and not just missed by chance.
    for (int v = 0; v < 255; ++v)
        QVERIFY2(seen[v] > 0, qPrintable(QString("no %1").arg(v)));
    // 255 is the end marker; a single one in the noise would cut the frame in two on the line.
    QCOMPARE(seen[255], 0);
    QVERIFY(first != second);
    // The noise depends on the frame number alone and not on what was drawn before, so tests can
    // draw any frame again to compare.
    QVERIFY(first == again);
}

void TestSim::sameSeedSameStream() {
    const QStringList faults{"--noise", "0.3", "--short", "0.3", "--flip", "0.001"};
    // The seed reaches the stream through the options, not DrawPattern, which takes none. The
    // faults are random in place and extent, so with 50 frames a different seed shows in the
    // bytes.
    const Bytes one = MakeStream(Options(faults + QStringList{"--seed", "5"}), 50);
    QVERIFY(one == MakeStream(Options(faults + QStringList{"--seed", "5"}), 50));
    QVERIFY(one != MakeStream(Options(faults + QStringList{"--seed", "6"}), 50));
}

void TestSim::faultAtItsRate_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<double>("rate");
    for (const char* fault : {"drop-start", "drop-end", "noise", "short", "long"})
        for (double rate : {0.0, 0.05, 0.3, 1.0})
            QTest::addRow("%s %g", fault, rate) << QString(fault) << rate;
}

/// With one fault at a time, every frame is either whole or shows that
/// fault, and the share that shows it is about the rate.
void TestSim::faultAtItsRate() {
    QFETCH(QString, fault);
    QFETCH(double, rate);
    // With 2000 frames, a rate of 0.3 has a standard deviation of about 0.01, so the 0.03 allowed
    // below is some three of them. The fixed seed makes the outcome the same on each run.
    constexpr std::size_t Frames = 2000;
    const SimOptions options = Options({"--" + fault, QString::number(rate), "--seed", "11"});
    const Bytes stream = MakeStream(options, Frames);
    Piece tail;
    const auto pieces = BeforeEachEnd(stream, &tail);

    std::size_t hits = 0;
    // Each lost end marker joins two frames and makes one piece fewer: a rate of 1 leaves no piece
    // at all and 2000 hits. The tail has to be checked as well, since it holds the last frames
    // when their end is lost.
    if (fault == "drop-end") {
        // A frame without its end runs into the next one.
        hits = Frames - pieces.size();
        // Joined frames must still be whole: a multiple of 6913 bytes with a start marker at the
        // head of each part. An empty piece would pass, hence the extra check for the pieces; an
        // empty tail is in order.
        auto wholeFrames = [](Piece piece) {
            if (piece.size() % (FramePixels + 1) != 0) return false;
            for (std::size_t at = 0; at < piece.size(); at += FramePixels + 1)
                if (piece[at] != FrameStart) return false;
            return true;
        };
        for (Piece piece : pieces)
            QVERIFY(!piece.empty() && wholeFrames(piece));
        QVERIFY(wholeFrames(tail));
    } else {
        // None of the other faults may touch an end marker or bring a 255 of its own, so each
        // frame still gives one piece.
        QCOMPARE(pieces.size(), Frames);
        QVERIFY(tail.empty());
        for (Piece piece : pieces) {
            const std::size_t size = piece.size();
            if (fault == "drop-start") {
                // The size decides, not the first byte: a frame without its start is 6912 bytes
                // long, and its first pixel may have any value.
                QVERIFY(size == FramePixels || (size == FramePixels + 1 && piece[0] == FrameStart));
                hits += size == FramePixels;
            } else if (fault == "noise") {
                // The strike puts up to 32 stray bytes in front of the start marker and leaves the
                // frame itself whole.
                QVERIFY(size >= FramePixels + 1 && size <= FramePixels + 1 + 32);
                const std::size_t stray = size - (FramePixels + 1);
                QCOMPARE(piece[stray], FrameStart);
                // A 253 among the stray bytes would be taken for the start, and the frame would
                // then begin too early.
                QVERIFY(std::ranges::find(piece.first(stray), FrameStart) ==
                        piece.first(stray).end());
                hits += stray > 0;
            } else {
                QCOMPARE(piece[0], FrameStart);
                const std::size_t pixels = size - 1;
                if (fault == "short") {
                    QVERIFY(pixels <= FramePixels);
                    hits += pixels < FramePixels;
                } else {
                    // Up to 960 extra pixels, which is ten lines of 96.
                    QVERIFY(pixels >= FramePixels && pixels <= FramePixels + 960);
                    hits += pixels > FramePixels;
                }
            }
        }
    }
    const double measured = double(hits) / Frames;
    // At 0 and 1 chance has no part: no frame, or every frame, must show the fault. Between them
    // the share may stray by 0.03.
    if (rate == 0 || rate == 1)
        QCOMPARE(measured, rate);
    else
        QVERIFY2(std::abs(measured - rate) <= 0.03,
                 qPrintable(QString("%1 of the frames, asked for %2").arg(measured).arg(rate)));
}

void TestSim::flipsOneBitAtItsRate_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QStringList>("otherFaults");
    // 1000 frames are about 6.9 million bytes, so even this rate gives some 1380 flips, enough for
    // the tolerance of a tenth.
    QTest::newRow("rare") << 0.0002 << QStringList{};
    QTest::newRow("often") << 0.05 << QStringList{};
    QTest::newRow("every byte") << 1.0 << QStringList{};
    QTest::newRow("among other faults")
        << 0.01
        << QStringList{"--noise", "0.2", "--short", "0.2", "--long", "0.2", "--drop-end", "0.2"};
}

/// A stream with flips is the same stream without them, bits apart.
void TestSim::flipsOneBitAtItsRate() {
    QFETCH(double, rate);
    QFETCH(QStringList, otherFaults);
    // Both streams have the same seed and the same other faults. They line up byte for byte only
    // if choosing the flips does not disturb the choices made for those faults.
    const Bytes clean = MakeStream(Options(otherFaults), 1000);
    const Bytes flipped =
        MakeStream(Options(otherFaults + QStringList{"--flip", QString::number(rate)}), 1000);
    // Comes before the loop, which reads both streams at the same index.
    QCOMPARE(flipped.size(), clean.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < clean.size(); ++i)
        if (clean[i] != flipped[i]) {
            // The XOR leaves a 1 for each bit that differs, so exactly one must be set: 0x54
            // against 0x55 gives 0x01.
            QCOMPARE(std::popcount(unsigned(clean[i] ^ flipped[i])), 1);
            ++differ;
        }
    const double measured = double(differ) / clean.size();
    QVERIFY2(std::abs(measured - rate) <= 0.1 * rate,
             qPrintable(QString("%1 of the bytes, asked for %2").arg(measured).arg(rate)));
}

void TestSim::replayArguments() {
    const Bytes line = CameraLine();
    const QString path = RecordingFile("arguments.rec", line);
    const SimOptions once = Options({"--replay", path, "--baud", "0"});
    QCOMPARE(QString::fromStdString(once.Replay), path);
    QVERIFY(once.Recording == line);
    QVERIFY(!once.Loop);
    QCOMPARE(once.Baud, 0);
    // The options may come in either order, and --replay takes its value after an equals sign too.
    const SimOptions looped = Options({"--loop", "--replay=" + path});
    QVERIFY(looped.Loop);
    QVERIFY(looped.Recording == line);
    // Without --replay the recording is empty, which leaves the simulator to draw its frames.
    QVERIFY(Options({}).Recording.empty());
}

void TestSim::replayIsTheRecordingUnchanged_data() {
    QTest::addColumn<Bytes>("recording");
    const Bytes frame = Framed(RandomPixels(FramePixels, 3));
    QTest::newRow("a camera's line") << CameraLine();
    QTest::newRow("one whole frame") << frame;
    // With no end marker to stop at, the bytes up to the end of the recording must still go out
    // and not be held back for a frame that never ends.
    QTest::newRow("no marker at all") << Bytes{1, 2, 3, 200, 254};
    QTest::newRow("only end markers") << Bytes{255, 255, 255};
    QTest::newRow("only start markers") << Bytes{253, 253};
    QTest::newRow("one byte") << Bytes{255};
    QTest::newRow("ends with a start marker") << frame + Bytes{5, 253};
}

/// Without faults, a replay sends the recording byte for byte, and a loop
/// sends it again straight after its last byte.
void TestSim::replayIsTheRecordingUnchanged() {
    QFETCH(Bytes, recording);
    SimOptions options;
    // Filling in the bytes is enough to turn the stream into a replay; no path and no file are
    // needed.
    options.Recording = recording;
    // Asks for far more frames than any row holds: the stream must stop by itself at the end of
    // the recording.
    QVERIFY(MakeStream(options, 1000000) == recording);

    FrameStream stream(options);
    Bytes sent;
    // Each call adds one frame's bytes to sent and returns false once the recording is played out,
    // so the work is all in the condition.
    while (stream.AppendNextFrame(sent)) {
    }
    const std::uint64_t framesInRecording = stream.FramesMade();
    // Comes before the comparison with the recording, so bytes added by this extra call would be
    // noticed there.
    QVERIFY(!stream.AppendNextFrame(sent)); // played out stays played out
    QVERIFY(sent == recording);

    options.Loop = true;
    // Counted in the frames of one pass, three passes must end exactly on the last byte of the
    // third copy, for recordings without whole frames as well.
    QVERIFY(MakeStream(options, 3 * framesInRecording) == Repeated(recording, 3));
}

void TestSim::replayedFramesAreFoundByTheirMarkers() {
    // Stray bytes, a start, pixels with a 253 among them, an end; then the
    // start of a frame the recording cut off.
    const Bytes recording{9, 8, 253, 1, 253, 2, 255, 7, 253, 3};
    // The offset goes in as the place to read from and comes back just past what was taken, so
    // calling again with it goes on to the next frame.
    std::size_t offset = 0;
    const FrameParts first = NextRecordedFrame(recording, offset);
    QVERIFY(std::ranges::equal(first.Before, Bytes{9, 8}));
    QVERIFY(first.Start && first.End);
    // The first 253 starts the frame; the second comes before the end marker and so is a pixel.
    QVERIFY(std::ranges::equal(first.Pixels, Bytes{1, 253, 2}));
    QCOMPARE(offset, 7u);
    const FrameParts last = NextRecordedFrame(recording, offset);
    QVERIFY(std::ranges::equal(last.Before, Bytes{7}));
    // A frame cut off by the end of the recording keeps its start and pixels but reports no end,
    // so a replay does not add a marker the recording lacks.
    QVERIFY(last.Start && !last.End);
    QVERIFY(std::ranges::equal(last.Pixels, Bytes{3}));
    QCOMPARE(offset, recording.size());

    const Bytes noStart{4, 5, 255};
    offset = 0;
    // Without a start nothing can be told to be a pixel, so all the bytes before the end marker
    // count as strays.
    const FrameParts stray = NextRecordedFrame(noStart, offset);
    QVERIFY(std::ranges::equal(stray.Before, Bytes{4, 5}));
    QVERIFY(!stray.Start && stray.End && stray.Pixels.empty());
}

void TestSim::faultsOnAReplayAreTheFaultsOnDrawnFrames_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("drop-start") << QStringList{"--drop-start", "0.3"};
    QTest::newRow("drop-end") << QStringList{"--drop-end", "0.3"};
    QTest::newRow("noise") << QStringList{"--noise", "0.3"};
    QTest::newRow("short") << QStringList{"--short", "0.3"};
    QTest::newRow("long") << QStringList{"--long", "0.3"};
    QTest::newRow("flip") << QStringList{"--flip", "0.001"};
    QTest::newRow("all of them, another seed") << QStringList{
        "--drop-start", "0.1",    "--drop-end", "0.1",    "--noise", "0.2",    "--short",
        "0.1",          "--long", "0.1",        "--flip", "0.0005",  "--seed", "77"};
}

/// A recording of clean drawn frames, replayed with faults, is the stream
/// the simulator draws with those faults: each recorded frame is found whole
/// and struck as a drawn one would be. Noise pixels include 253, which must
/// not be taken for a start.
void TestSim::faultsOnAReplayAreTheFaultsOnDrawnFrames() {
    QFETCH(QStringList, faults);
    constexpr int Frames = 300;
    const QStringList pattern{"--pattern", "noise"};
    // The clean stream is the recording; the other two streams get the same faults and the same
    // seed, one on drawn frames and one on the frames found again by their markers.
    const Bytes clean = MakeStream(Options(pattern), Frames);
    const Bytes drawnWithFaults = MakeStream(Options(pattern + faults), Frames);
    const QString path = RecordingFile("clean.rec", clean);
    const Bytes replayedWithFaults = MakeStream(Options(QStringList{"--replay", path} + faults),
                                                Frames + 1); // one more: nothing is left
    // Makes sure the faults did strike: two clean streams would also be equal below and prove
    // nothing.
    QVERIFY(drawnWithFaults != clean);
    QCOMPARE(replayedWithFaults.size(), drawnWithFaults.size());
    QVERIFY(replayedWithFaults == drawnWithFaults);
}

void TestSim::pace_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("bytesPerSecond");
    const QString recording = RecordingFile("pace.rec", CameraLine());
    // A byte takes ten bits on the line, with its start and stop bit, so 115200 baud carry 11520
    // bytes a second.
    QTest::newRow("115200 baud, the default") << QStringList{} << 11520.0;
    // The recording lasts about 2 s at this speed; with --loop it cannot run out before the count
    // is finished, however late that starts.
    QTest::newRow("replay at 115200 baud")
        << QStringList{"--replay", recording, "--loop"} << 11520.0;
    QTest::newRow("replay at 19200 baud")
        << QStringList{"--replay", recording, "--loop", "--baud", "19200"} << 1920.0;
    QTest::newRow("19200 baud") << QStringList{"--baud", "19200"} << 1920.0;
    // With --fps the pace comes from the frames: 10 a second of 6914 bytes are 69140 bytes a
    // second.
    QTest::newRow("10 fps") << QStringList{"--fps", "10"} << 10.0 * FrameBytes;
    QTest::newRow("2.5 fps") << QStringList{"--fps", "2.5"} << 2.5 * FrameBytes;
}

/// Bytes a second on a real pseudo-terminal, counted for 1.5 s from the
/// first byte; loose enough for a busy machine.
void TestSim::pace() {
    QFETCH(QStringList, args);
    QFETCH(double, bytesPerSecond);
    // The order of the three matters: they are destroyed from the last to the first, so the thread
    // is joined before the descriptors it writes to are closed.
    Pty pty;
    Fd reader(OpenReader(pty.SlavePath()));
    QVERIFY(reader.Value >= 0);
    SimThread sim(pty.Master(), Options(args));

    pollfd p{reader.Value, POLLIN, 0};
    // Waits without reading, so the time the simulator takes to start is not counted in the
    // window.
    QCOMPARE(::poll(&p, 1, 5000), 1);
    constexpr auto Window = 1500ms;
    const auto end = std::chrono::steady_clock::now() + Window;
    std::size_t received = 0;
    Bytes buffer(1 << 16);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // left is rounded down to whole milliseconds; the added one keeps the last fraction from
        // becoming a poll with no wait, repeated over and over.
        if (::poll(&p, 1, int(left.count()) + 1) > 0) {
            const ssize_t n = ::read(reader.Value, buffer.data(), buffer.size());
            if (n > 0) received += std::size_t(n);
        }
    }
    sim.Join();
    QCOMPARE(sim.Error, QString());
    // A quarter either way leaves room for a whole frame more or less: at 2.5 fps the window holds
    // 3.75 frames, and 3 or 4 of them measure as 2 or 2.67 a second.
    const double measured = received / std::chrono::duration<double>(Window).count();
    QVERIFY2(std::abs(measured - bytesPerSecond) <= 0.25 * bytesPerSecond,
             qPrintable(QString("%1 bytes a second, wanted %2").arg(measured).arg(bytesPerSecond)));
}

void TestSim::writesWhatMakeStreamMakes() {
    const SimOptions options =
        Options({"--baud", "0", "--frames", "40", "--seed", "9", "--noise", "0.2", "--short", "0.1",
                 "--long", "0.1", "--drop-start", "0.1", "--drop-end", "0.1", "--flip", "0.001"});
    // MakeStream builds the bytes in memory and StreamFrames sends them through the terminal;
    // equal results let the other tests judge the faults without a terminal.
    const Bytes expected = MakeStream(options, 40);
    Pty pty;
    Fd reader(OpenReader(pty.SlavePath()));
    SimThread sim(pty.Master(), options);
    const Bytes received = ReadBytes(reader.Value, expected.size() + 1); // nothing more comes
    sim.Join();
    QCOMPARE(sim.Error, QString());
    // Counts frames, damaged ones included: a frame without its start or end is still one of the
    // 40.
    QCOMPARE(sim.Written, 40u);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

void TestSim::stopsPromptly_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("frames"); // written before the stop; -1: as many as the line holds
    // Without a reader the line's buffer fills and takes no more, so the simulator has to notice
    // the stop while it waits for room.
    QTest::newRow("line full, nobody reading") << QStringList{"--baud", "0"} << false << -1;
    // One frame every 100 s: the first goes out at once, and the stop must cut short the long wait
    // for the second.
    QTest::newRow("between slow frames") << QStringList{"--fps", "0.01"} << true << 1;
    // 300 baud are 30 bytes a second, about 9 bytes before the stop, while a frame would take some
    // 230 s. An unfinished frame does not count as written.
    QTest::newRow("paced bytes") << QStringList{"--baud", "300"} << true << 0;
}

/// Joining the thread returns only once StreamFrames has seen the stop flag.
void TestSim::stopsPromptly() {
    QFETCH(QStringList, args);
    QFETCH(bool, read);
    QFETCH(int, frames);
    Pty pty;
    // With no reader wanted, the Fd holds -1 and nothing opens the other side of the line.
    Fd reader(read ? OpenReader(pty.SlavePath()) : -1);
    SimThread sim(pty.Master(), Options(args));
    // Long enough for the simulator to get into the state the row is about before it is told to
    // stop.
    std::this_thread::sleep_for(300ms);
    sim.Join();
    QCOMPARE(sim.Error, QString());
    if (frames >= 0) QCOMPARE(sim.Written, std::uint64_t(frames));
}

void TestSim::programHelpAndErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The out column is a part that must occur in the output, so the help may grow, while err is
    // compared whole. Exit code 2 stands for bad arguments and 1 for a path that cannot be opened.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: serialcam-sim [PATH] [options]"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "--drop-start R"
                        << "";
    QTest::newRow("bad number") << QStringList{"--baud", "fast"} << 2 << ""
                                << "serialcam-sim: --baud wants a whole number from 0 to 4000000, "
                                   "not 'fast'; see --help\n";
    QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << ""
                                    << "serialcam-sim: unknown option '--colour'; see --help\n";
    QTest::newRow("no such recording")
        << QStringList{"--replay", "/nonexistent/line.rec"} << 2 << ""
        << "serialcam-sim: cannot read the recording /nonexistent/line.rec: No such file or "
           "directory; see --help\n";
    QTest::newRow("no such port")
        << QStringList{"/nonexistent/ttyX", "--frames", "1"} << 1 << ""
        << "serialcam-sim: cannot open /nonexistent/ttyX: no such file or device; check the path "
           "(serialcam --list shows the serial ports)\n";
    QTest::newRow("a folder") << QStringList{"/tmp", "--frames", "1"} << 1 << ""
                              << "serialcam-sim: /tmp is a folder; give a port or a file\n";
}

void TestSim::programHelpAndErrors() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = RunSim(args);
    QCOMPARE(run.ExitCode, exitCode);
    // An empty text is contained in any output, so the rows that expect silence need the exact
    // comparison.
    if (out.isEmpty())
        QCOMPARE(run.Out, QString());
    else
        QVERIFY2(run.Out.contains(out), qPrintable(run.Out));
    QCOMPARE(run.Err, err);
}

void TestSim::programStreamsIntoItsOwnPty() {
    QProcess process;
    const QString path = StartOnPty(process, {});
    QVERIFY2(path.startsWith("/dev/pts/"), qPrintable(path));
    Fd reader(OpenReader(path.toStdString()));
    QVERIFY(reader.Value >= 0);
    // The bytes sent before we opened the line wait for us, so this is the
    // stream from its first frame on, at the defaults.
    const Bytes expected = MakeStream(SimOptions{}, 1);
    QVERIFY(ReadBytes(reader.Value, expected.size()) == expected);

    process.terminate(); // SIGTERM
    QVERIFY(process.waitForFinished(5000));
    // The program must catch the signal and leave in its usual way: death by SIGTERM would show as
    // a crash, not as a normal exit with code 0.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void TestSim::programWaitsForTheReaderAfterItsFrames() {
    const QStringList args{"--frames", "3", "--baud", "0", "--pattern", "counter"};
    QProcess process;
    const QString path = StartOnPty(process, args);
    Fd reader(OpenReader(path.toStdString()));
    QVERIFY(reader.Value >= 0);
    const Bytes expected = MakeStream(Options(args), 3);
    QVERIFY(ReadBytes(reader.Value, expected.size()) == expected);

    // All sent, but it keeps the line open while we hold it.
    QVERIFY(!process.waitForFinished(300));
    // The reader going away is what lets the program end. If it ended right after its last byte,
    // what was still unread on the line could be lost to the reader.
    reader.Close();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestSim::programWritesIntoAFile_data() {
    QTest::addColumn<QString>("path"); ///< <tmp>: a folder of the test's own
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("a file that is there") << "<tmp>/there.bin" << 0 << "";
    QTest::newRow("a missing file, made") << "<tmp>/frames.bin" << 0 << "";
    QTest::newRow("a missing device, not made")
        << "/dev/serialcam-sim-no-such-port" << 1
        << "serialcam-sim: cannot open /dev/serialcam-sim-no-such-port: no such file or device; "
           "check the path (serialcam --list shows the serial ports)\n";
}

/// Any file that can be written takes the frames, as the help says, made
/// when missing; a missing name in /dev is an adapter not plugged in.
void TestSim::programWritesIntoAFile() {
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTemporaryDir dir;
    // The folder is made anew for each row, so its name cannot stand in the table; a path without
    // <tmp> stays as it is.
    path.replace("<tmp>", dir.path());
    // Made empty beforehand, so this row opens a file that exists where the next one has the
    // program create it.
    if (path.endsWith("there.bin")) {
        QFile there(path);
        QVERIFY(there.open(QIODevice::WriteOnly));
    }
    const QStringList args{"--frames", "2", "--baud", "0", "--pattern", "noise"};
    // The path is added here and not to args, so the same args can make the expected stream below.
    const Run run = RunSim(QStringList{path} + args);
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(run.Err, err);
    QCOMPARE(run.Out, QString());
    QFile written(path);
    if (exitCode != 0) {
        // A refused name must not leave a plain file behind in /dev, which would look like a port
        // the next time.
        QVERIFY(!written.exists());
        return;
    }
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(Bytes(bytes.begin(), bytes.end()) == MakeStream(Options(args), 2));
}

void TestSim::programWritesToAGivenTerminal_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("lineBaud"); ///< the speed the terminal is left at
    QTest::newRow("a standard rate") << "230400" << 230400;
    // Has no constant of its own among the usual terminal speeds, so it has to be set as a free
    // number.
    QTest::newRow("no standard rate") << "250000" << 250000;
    // Baud 0 switches off the pacing and is no speed for a line, so the terminal is left at
    // 115200.
    QTest::newRow("as fast as the line takes") << "0" << 115200;
}

void TestSim::programWritesToAGivenTerminal() {
    QFETCH(QString, baud);
    QFETCH(int, lineBaud);
    // Here the test holds the master side and the program opens the slave by its path, as it would
    // a real port.
    Pty pty;
    const QStringList args{"--baud", baud, "--frames", "2", "--pattern", "noise"};
    QProcess process;
    process.start(SIM_BINARY, QStringList{QString::fromStdString(pty.SlavePath())} + args);
    const Bytes expected = MakeStream(Options(args), 2);
    // Noise has every value from 0 to 254, control characters included, so this also shows that
    // the program switches off the terminal's own processing. Otherwise a 10, say, could arrive as
    // 13 and 10.
    QVERIFY(ReadBytes(pty.Master(), expected.size()) == expected);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // a given path is not printed

    // Read once the program has ended: the speed stays with the line. If it cannot be read,
    // value_or gives default speeds and the comparison fails.
    QCOMPARE(ReadLineSpeeds(pty.Master()).value_or(LineSpeeds{}).Output, lineBaud);
}

void TestSim::programReplaysARecordingIntoItsOwnPty() {
    const Bytes recording = CameraLine();
    const QString file = RecordingFile("program.rec", recording);
    QProcess process;
    const QString path = StartOnPty(process, {"--replay", file, "--baud", "0"});
    QVERIFY2(path.startsWith("/dev/pts/"), qPrintable(path));
    Fd reader(OpenReader(path.toStdString()));
    QVERIFY(reader.Value >= 0);
    // The byte too many makes ReadBytes sit out its five seconds of silence, which shows that the
    // recording is played once.
    const Bytes received = ReadBytes(reader.Value, recording.size() + 1); // nothing more comes
    QCOMPARE(received.size(), recording.size());
    QVERIFY(received == recording);

    // Played out, it keeps the line open while we hold it.
    QVERIFY(!process.waitForFinished(300));
    reader.Close();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

/// With its index, a recording goes out with its own gaps, the long one
/// long and the short ones short, where the line's pace would space every
/// frame the same.
void TestSim::replayKeepsTheRecordedGaps() {
    // Seconds at which the frames begin, giving gaps of 0.05, 1.2 and 0.05 s.
    const std::vector<double> times{0, 0.05, 1.25, 1.3};
    Bytes recording;
    std::string index = IndexHeader(0);
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The index line is made before its frame is added, so the size so far is the frame's
        // offset: 0, 6914, 13828 and 20742.
        index += IndexLine({recording.size(), times[i]});
        recording = recording + Framed(RandomPixels(FramePixels, 90 + unsigned(i)));
    }
    const QString file = RecordingFile("gaps.rec", recording);
    TextFile(file + ".times", index);
    QProcess process;
    // No --baud here: giving it would pace the recording at the line's speed and leave the index
    // out of it.
    const QString path = StartOnPty(process, {"--replay", file});
    Fd reader(OpenReader(path.toStdString()));
    QVERIFY(reader.Value >= 0);
    std::vector<double> starts;
    Bytes received;
    while (received.size() < recording.size()) {
        // One byte at a time, so that the clock can be read as each start marker arrives.
        const Bytes got = ReadBytes(reader.Value, 1);
        if (got.empty()) break;
        // A 253 can also be a pixel; it begins a frame when it is the first byte or follows an end
        // marker.
        if (got[0] == FrameStart && (received.empty() || received.back() == FrameEnd))
            starts.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        received.push_back(got[0]);
    }
    QVERIFY(received == recording);
    // Keeps the indexing below in range: with fewer starts the test stops here.
    QCOMPARE(starts.size(), times.size());
    // Paced by the line, each gap would be the 0.6 s a frame takes.
    QVERIFY2(starts[1] - starts[0] < 0.4, qPrintable(QString::number(starts[1] - starts[0])));
    // The limits lie on either side of the line's own 0.6 s, at 0.4 and 1.0, so a replay that
    // ignored the index would fail all three checks, while a busy machine has some room.
    QVERIFY2(starts[2] - starts[1] > 1.0, qPrintable(QString::number(starts[2] - starts[1])));
    QVERIFY2(starts[3] - starts[2] < 0.4, qPrintable(QString::number(starts[3] - starts[2])));
    reader.Close();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
}

void TestSim::programLoopsARecordingIntoAGivenTerminal() {
    // The recording ends inside a frame, so its last bytes run straight into the next round's
    // start marker. The loop must neither complete the cut frame nor drop it.
    const Bytes recording = Framed(RandomPixels(FramePixels, 8)) + Bytes{1, 2, 253, 4};
    const QString file = RecordingFile("loop.rec", recording);
    Pty pty;
    QProcess process;
    process.start(SIM_BINARY, {QString::fromStdString(pty.SlavePath()), "--replay", file, "--loop",
                               "--baud", "0"});
    // Four rounds take the comparison over three joins between the end and the beginning.
    const Bytes expected = Repeated(recording, 4);
    QVERIFY(ReadBytes(pty.Master(), expected.size()) == expected);
    QVERIFY(!process.waitForFinished(100)); // a loop has no end
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// A main without a window system: it makes a QCoreApplication, which is enough for QProcess, so
// the tests run on a machine with no display.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
