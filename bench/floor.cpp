// serialcam-floor: the least a reader of the line can cost, without a window
// or an event loop: one thread that waits on a pseudo-terminal with poll(),
// reads what came and decodes it, fed as serialcam-e2e --line feeds the
// viewer. With --schedule it leaves the line unwatched as the viewer does
// (sleeping instead of polling), so the two can be set side by side.
//
//   serialcam-floor [--baud 115200] [--piece 16] [--seconds 20] [--warm-up 2] [--schedule]

#include "bench/Arguments.h"
#include "bench/RandomFrames.h"
#include "bench/Usage.h"
#include "core/decode/Decoder.h"
#include "core/line/ListenSchedule.h"
#include "tools/sim/Pty.h"
#include "tools/sim/SteadyTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

// Measures what one thread spends on reading and decoding a serial stream. A writer thread feeds
// random frames into a pseudo-terminal at the pace of the baud rate, while the main thread reads
// the other end and decodes until the expected number of frames has come. The frame callback takes
// the first usage reading once the warm-up frames are through, and the second follows the loop.
// Both are taken on the main thread, since RUSAGE_THREAD counts only its caller, so the writer's
// cost stays out.
int main(int argc, char* argv[]) {
    const bool scheduled = HasFlag(argc, argv, "--schedule");
    const long baud = ArgValue(argc, argv, "--baud", 115200);
    const long piece = ArgValue(argc, argv, "--piece", 16);
    const double seconds = static_cast<double>(ArgValue(argc, argv, "--seconds", 20));
    const long warmUp = ArgValue(argc, argv, "--warm-up", 2);
    // Ten bit times to a byte: 115200 baud gives 11520 bytes a second.
    const double bytesPerSecond = static_cast<double>(baud) / 10;
    const std::size_t frameSize = FramePixels + 2;
    // At least two frames follow the warm-up, however short the run asked for.
    const long frames = std::max(warmUp + 2, std::lround(seconds * bytesPerSecond / frameSize));

    const std::vector<std::uint8_t> stream = RandomFrames(frames, 13);

    Pty pty;
    // O_NONBLOCK lets the read loop below end once the line is drained; a blocking read would wait
    // there for more.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal would hold bytes back for a newline and alter or act on some
    // pixel values.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);

    DecoderState decoder;
    FrameBufType frameBuf;
    long decoded = 0;
    Usage usage0;
    double counted0 = 0;
    const DecoderOutputs outputs{[](const std::string&) {},
                                 [&] {
                                     if (++decoded == warmUp) {
                                         usage0 = Usage::Of(RUSAGE_THREAD);
                                         counted0 = Now();
                                     }
                                 },
                                 [] { return 0.0; }};

    const double t0 = Now() + 0.05;
    std::thread writer([&] {
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(piece, stream.size() - at);
            // A piece is due when its last byte would have arrived: 16 bytes at 11520 a second,
            // 1.39 ms after t0. Due times count from t0, so a late wake-up does not delay later
            // pieces.
            SleepUntil(t0 + static_cast<double>(at + size) / bytesPerSecond);
            pty.Write(std::span(stream).subspan(at, size));
            at += size;
        }
    });

    ListenSchedule schedule;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (decoded < frames) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0) continue;
        std::size_t count = 0;
        // Ends when the line is empty or the buffer full, as a read of zero bytes returns 0; what
        // is left wakes the next poll at once.
        for (ssize_t n; (n = ::read(fd, buffer.data() + count, buffer.size() - count)) > 0;)
            count += static_cast<std::size_t>(n);
        ProcessReceived(decoder, frameBuf, std::span(buffer).first(count), outputs);
        if (!scheduled) continue;
        const auto at = ListenSchedule::Clock::now();
        const auto pause = schedule.After(decoder, count, at, static_cast<int>(baud));
        if (pause.count() > 0) {
            // Bytes arriving meanwhile queue in the terminal and are read together afterwards.
            std::this_thread::sleep_until(at + pause);
            schedule.Resumed(ListenSchedule::Clock::now());
        }
    }
    // Taken before the join, so waiting for the writer to finish does not lengthen the measured
    // time.
    const Usage usage1 = Usage::Of(RUSAGE_THREAD);
    const double elapsed = Now() - counted0;
    writer.join();
    std::printf("floor: %ld baud, %ld-byte pieces, %ld frames, %s\n", baud, piece, frames,
                scheduled ? "unwatched inside frames as the viewer" : "waiting on the line");
    std::printf("reader CPU:                 %.3f %% of a core\n",
                (usage1.cpu - usage0.cpu) / elapsed * 100);
    std::printf("reader wake-ups:            %.1f a second\n",
                static_cast<double>(usage1.Switches() - usage0.Switches()) / elapsed);
    ::close(fd);
    return 0;
}
