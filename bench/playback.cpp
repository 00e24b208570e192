// serialcam-playback: a long recording played in the real window (offscreen
// unless --on-screen). Writes a recording of the given hours of camera
// frames (a frame every 0.6 s, each in reads of --read bytes) and its index
// into a temporary folder, then measures
//   - how soon the first frame is on screen after the recording is opened,
//   - what playing at the recorded pace costs (CPU a second of recording),
//   - how many frames a second go through "as fast as it goes", and how
//     much memory the viewer holds then,
// and removes the folder.
//
//   serialcam-playback [--hours 10] [--read 4096] [--paced-seconds 10] [--on-screen]

#include "bench/Arguments.h"
#include "core/recording/RecordingIndex.h"
#include "core/system/SteadyClock.h"
#include "line/recording/RecordingPlayer.h"
#include "window/Form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double FrameGap = 0.6;

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

/// Frames back to back, one every FrameGap seconds, each in reads of readSize
/// bytes that come at the line's pace; returns the frames written.
long WriteRecording(const std::string& path, double hours, std::size_t readSize) {
    const long frames = static_cast<long>(hours * 3600 / FrameGap);
    std::ofstream bytes(path, std::ios::binary);
    std::ofstream index(IndexPathOf(path), std::ios::binary);
    index << IndexHeader(1797895757000000);
    std::vector<std::uint8_t> frame(FramePixels + 2);
    std::mt19937 rng(7);
    std::uint64_t offset = 0;
    for (long f = 0; f < frames; ++f) {
        frame.front() = FrameStart;
        for (std::size_t i = 1; i <= FramePixels; ++i)
            frame[i] = static_cast<std::uint8_t>(rng() % 253);
        frame.back() = FrameEnd;
        for (std::size_t at = 0; at < frame.size(); at += readSize) {
            const double seconds = f * FrameGap + double(at) * 10 / 115200;
            index << IndexLine({offset + at, seconds});
        }
        bytes.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        offset += frame.size();
    }
    return frames;
}

} // namespace

int main(int argc, char* argv[]) {
    if (!HasFlag(argc, argv, "--on-screen") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double hours = double(ArgValue(argc, argv, "--hours", 10));
    const auto readSize = static_cast<std::size_t>(ArgValue(argc, argv, "--read", 4096));
    const long pacedSeconds = ArgValue(argc, argv, "--paced-seconds", 10);

    QTemporaryDir folder;
    const std::string path = folder.filePath("long.rec").toStdString();
    QElapsedTimer clock;
    clock.start();
    const long frames = WriteRecording(path, hours, readSize);
    std::printf("recording: %.0f hours, %ld frames, %.0f MB (+ %.1f MB index), written in %.1f s\n",
                hours, frames, double(frames) * (FramePixels + 2) / 1e6,
                double(std::ifstream(IndexPathOf(path), std::ios::binary | std::ios::ate).tellg()) /
                    1e6,
                double(clock.elapsed()) / 1000);

    Form1 form("");
    form.show();
    QApplication::processEvents();
    long shown = 0;
    double firstShownAt = 0;
    QObject::connect(&form, &Form1::FrameShown, [&] {
        if (shown++ == 0) firstShownAt = SteadySeconds();
    });

    // Opened, and played at the recorded pace.
    const double openedAt = SteadySeconds();
    form.Session().PlayRecording(path);
    const double playingAt = SteadySeconds();
    while (shown == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // At the recorded pace the first frame is whole when its last read came.
    const double firstFrameRecorded = double((FramePixels + 1) / readSize * readSize) * 10 / 115200;
    std::printf("open: %.1f ms to open; first frame on screen %.1f ms after the open began, "
                "%.1f ms after its last byte was due\n",
                (playingAt - openedAt) * 1000, (firstShownAt - openedAt) * 1000,
                (firstShownAt - openedAt - firstFrameRecorded) * 1000);
    const double cpuBefore = CpuSeconds(), pacedFrom = SteadySeconds();
    const long shownBefore = shown;
    QEventLoop paced;
    QTimer::singleShot(int(pacedSeconds * 1000), &paced, &QEventLoop::quit);
    paced.exec();
    const double pacedFor = SteadySeconds() - pacedFrom;
    std::printf("1x: %.2f %% CPU, %ld frames shown in %.1f s\n",
                (CpuSeconds() - cpuBefore) / pacedFor * 100, shown - shownBefore, pacedFor);

    // As fast as it goes, to the end.
    const std::uint64_t endedBefore = form.Session().Stats.Whole;
    const double fastFrom = SteadySeconds(), fastCpu = CpuSeconds();
    const long fastShownBefore = shown;
    form.Session().Player()->SetSpeed(RecordingPlayer::AsFastAsItGoes);
    while (!form.Session().Player()->AtEnd())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double fastFor = SteadySeconds() - fastFrom;
    const double decoded = double(form.Session().Stats.Whole - endedBefore);
    std::printf("as fast as it goes: %.0f frames a second (%.0f frames in %.2f s, %.0f %% CPU), "
                "%ld drawn\n",
                decoded / fastFor, decoded, fastFor, (CpuSeconds() - fastCpu) / fastFor * 100,
                shown - fastShownBefore);
    std::printf("memory: at most %.1f MB resident\n", double(PeakKilobytes()) / 1024);
    std::printf("title at the end: %s\n", qPrintable(form.windowTitle()));
    form.close();
    return 0;
}
