// The speed finder's verdict on streams a port at each common speed reads
// from a camera sending at one of them, and on streams cut in any way.

#include "core/line/SpeedFinder.h"
#include "tests/support/TestFrames.h"
#include "tests/support/WrongSpeed.h"

#include <QTest>

#include <chrono>

class TestSpeedFinder : public QObject {
    Q_OBJECT
  private slots:
    void speedFound_data();
    void speedFound();
    void judgedAlikeHoweverCut();
    void rowOfWholeFrames_data();
    void rowOfWholeFrames();
    void listenTimeCoversARow();
};

namespace {

const int Rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

/// count frames of random pixels back to back, the first cut into at cutAt.
Bytes Stream(int count, std::size_t cutAt = 0) {
    Bytes stream;
    for (int i = 0; i < count; ++i)
        stream = stream + Framed(RandomPixels(FramePixels, 7 + i));
    return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cutAt), stream.end());
}

/// A camera picture's smooth gradient, which a wrong speed reads as runs of the same few bytes.
Bytes GradientFrames(int count) {
    Bytes pixels(FramePixels);
    for (int i = 0; i < FramePixels; ++i)
        pixels[i] = static_cast<std::uint8_t>(40 + (i % FrameWidth) * 2);
    Bytes stream;
    for (int i = 0; i < count; ++i)
        stream = stream + Framed(pixels);
    return stream;
}

} // namespace

void TestSpeedFinder::speedFound_data() {
    QTest::addColumn<int>("cameraBaud");
    QTest::addColumn<bool>("gradient");
    for (const int baud : Rates) {
        QTest::addRow("random pixels at %d", baud) << baud << false;
        QTest::addRow("gradient at %d", baud) << baud << true;
    }
}

void TestSpeedFinder::speedFound() {
    // Every common speed is tried on what the camera sent, read as a UART
    // at that speed would: only the camera's own fits.
    QFETCH(int, cameraBaud);
    QFETCH(bool, gradient);
    const Bytes sent = gradient ? GradientFrames(3) : Stream(3, 1000);
    std::vector<SpeedTried> tried;
    for (const int baud : Rates) {
        SpeedTried one{baud, {}};
        const Bytes read = ReadAtSpeed(sent, cameraBaud, baud);
        // A speed up to twice the camera's still brings bytes to judge;
        // far faster, a UART sees each low bit as a break, which is dropped.
        if (baud <= 2 * cameraBaud) QVERIFY(read.size() > sent.size() / 100);
        if (baud == cameraBaud) QCOMPARE(read, sent);
        one.Judge.Read(read);
        QCOMPARE(one.Judge.Fits(), baud == cameraBaud);
        tried.push_back(one);
    }
    QCOMPARE(FittingSpeed(tried), std::optional<int>(cameraBaud));
    // Without the camera's speed among those tried, none fits.
    std::erase_if(tried, [&](const SpeedTried& one) { return one.Baud == cameraBaud; });
    QCOMPARE(FittingSpeed(tried), std::nullopt);
}

void TestSpeedFinder::judgedAlikeHoweverCut() {
    // The reads a port hands over are cut anywhere, inside frames and
    // between a frame's end and the next start.
    const Bytes sent = Stream(3, 3000);
    for (const std::size_t piece :
         {std::size_t(1), std::size_t(7), std::size_t(6914), std::size_t(100000)}) {
        SpeedJudge judge;
        for (std::size_t at = 0; at < sent.size(); at += piece)
            judge.Read(std::span(sent).subspan(at, std::min(piece, sent.size() - at)));
        QCOMPARE(judge.LongestRow(), 2);
        QVERIFY(judge.Fits());
    }
}

void TestSpeedFinder::rowOfWholeFrames_data() {
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<int>("longest");
    QTest::addColumn<bool>("decided");
    const Bytes whole = Framed(RandomPixels(FramePixels, 1));
    const Bytes shortOne = Framed(RandomPixels(FramePixels - 1, 2));
    const Bytes longOne = Framed(RandomPixels(FramePixels + 1, 3));
    QTest::newRow("nothing") << Bytes{} << 0 << false;
    QTest::newRow("one whole frame is no row") << whole << 1 << false;
    QTest::newRow("two whole frames") << whole + whole << 2 << true;
    QTest::newRow("bytes between them are skipped") << whole + Bytes{1, 2, 3} + whole << 2 << true;
    QTest::newRow("a short frame between breaks the row") << whole + shortOne + whole << 1 << false;
    QTest::newRow("a long frame between breaks the row") << whole + longOne + whole << 1 << false;
    QTest::newRow("an end without a start counts nothing") << Bytes{FrameEnd} + whole << 1 << false;
    QTest::newRow("a start inside a frame is a pixel")
        << Framed(Bytes(FramePixels, FrameStart)) + whole << 2 << true;
    QTest::newRow("a frame not ended yet is none")
        << whole + Bytes(whole.begin(), whole.end() - 1) << 1 << false;
    // Three frames' worth of bytes after an end with no row: the speed is wrong.
    QTest::newRow("enough bytes after an end decide against")
        << Bytes{FrameEnd} + Bytes(SpeedJudge::EnoughBytes, 0x55) << 0 << true;
    QTest::newRow("bytes without an end decide nothing")
        << Bytes(2 * SpeedJudge::EnoughBytes, 0x55) << 0 << false;
    // What the port held from before its speed changed comes first, and may
    // open a frame that swallows the first true one.
    Bytes stale = RandomPixels(4000, 4);
    stale[10] = FrameStart;
    QTest::newRow("stale bytes before the frames") << stale + Stream(3, 2000) << 2 << true;
    QTest::newRow("stale bytes that swallow a whole frame") << stale + Stream(3) << 2 << true;
}

void TestSpeedFinder::rowOfWholeFrames() {
    QFETCH(Bytes, stream);
    QFETCH(int, longest);
    QFETCH(bool, decided);
    SpeedJudge judge;
    judge.Read(stream);
    QCOMPARE(judge.LongestRow(), longest);
    QCOMPARE(judge.Decided(), decided);
}

void TestSpeedFinder::listenTimeCoversARow() {
    // At the right speed a row of whole frames, however the first was cut
    // into, comes within the time listened.
    for (const int baud : Rates) {
        const double needed = double(3 * SpeedJudge::FrameBytes) * 10 / baud;
        QVERIFY(std::chrono::duration<double>(ListenTime(baud)).count() > needed);
    }
}

QTEST_APPLESS_MAIN(TestSpeedFinder)
#include "tst_speedfinder.moc"
