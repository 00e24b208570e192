// Tens of megabytes of a faulty line into the real window: every fault the
// simulator can play, cut into writes of random sizes. The viewer stays up,
// its memory stays flat, and the first clean frame afterwards is exact.

#include "tests/support/WindowChecks.h"
#include "tools/sim/FrameStream.h"

#include <QtTest>

#include <fstream>
#include <unistd.h>

namespace {

/// Resident memory of this process in bytes.
long ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

/// Writes the stream in pieces of 1 byte to 64 KiB, chosen at random.
struct RandomWriter {
    std::atomic<std::size_t> written{0};
    std::thread thread;
    RandomWriter(Pty& pty, const Bytes& stream)
        : thread([this, &pty, &stream] {
              std::mt19937 rng(11);
              std::uniform_int_distribution<int> logSize(0, 16);
              for (std::size_t at = 0; at < stream.size();) {
                  const std::size_t size =
                      std::min<std::size_t>(std::size_t{1} << logSize(rng), stream.size() - at);
                  const std::size_t piece =
                      std::uniform_int_distribution<std::size_t>(1, size)(rng);
                  if (!pty.Write(std::span(stream).subspan(at, piece))) return;
                  at += piece;
                  written = at;
              }
          }) {}
    ~RandomWriter() { thread.join(); }
};

} // namespace

class TestLongStream : public QObject {
    Q_OBJECT
  private slots:
    void faultyLineForTensOfMegabytes();
};

void TestLongStream::faultyLineForTensOfMegabytes() {
    SimOptions options;
    options.Pattern = SimPattern::Noise;
    options.Seed = 5;
    options.Faults = {
        .DropStart = 0.05, .DropEnd = 0.05, .Noise = 0.2, .Short = 0.1, .Long = 0.1, .Flip = 1e-4};
    const Bytes stream = MakeStream(options, 4000); // about 28 MB

    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    long settled = 0;
    {
        RandomWriter writer(pty, stream);
        QTRY_VERIFY_WITH_TIMEOUT(writer.written > stream.size() / 10, 60000);
        settled = ResidentBytes();
        QTRY_VERIFY_WITH_TIMEOUT(writer.written == stream.size(), 300000);
        QTest::qWait(200);
    }
    // Nothing the line did may make the viewer hold on to more memory. Under
    // AddressSanitizer freed memory is held back on purpose, so resident size
    // says nothing there; its leak check covers that build instead.
#ifndef __SANITIZE_ADDRESS__
    const long grown = ResidentBytes() - settled;
    QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QString("memory grew by %1 bytes").arg(grown)));
#else
    Q_UNUSED(settled);
#endif
    QVERIFY(form.Session().Port().PortOpen());
    QVERIFY(form.Session().Decoder.PixelCol >= 0 && form.Session().Decoder.PixelCol < FrameWidth);
    QVERIFY(form.Session().Decoder.PixelRow >= 0 && form.Session().Decoder.PixelRow < FrameHeight);

    // One end marker closes whatever frame the faults left open; then a clean frame.
    const Bytes pixels = RandomPixels(FramePixels, 12);
    pty.Write(Bytes{FrameEnd} + Framed(pixels));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(form, pixels), 10000);
}

QTEST_MAIN(TestLongStream)
#include "tst_longstream.moc"
