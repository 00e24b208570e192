// serialcam-e2e: the real window fed through a pseudo-terminal as fast as the
// line takes bytes. Prints what the viewer keeps up with, what it costs, and
// how soon a frame is on screen after its last byte was written.
//
//   serialcam-e2e [--frames N] [--latency-frames N] [--alternating-mb N] [--on-screen]
//
// With --paced it instead writes whole frames one at a time with a pause
// between them, so that every frame is drawn, as at the camera's own pace,
// and prints what one shown frame costs the viewer and, on a display, the X
// server, and how often each widget was painted for it:
//
//   serialcam-e2e --paced [--paced-frames N] [--pause-ms N] [--on-screen] [--read-only]
//
// --read-only takes the frames off the line and decodes them with no window:
// what a frame costs before it is drawn, the floor under the drawing.
//
// With --line it writes frames back to back at a serial line's own pace, in
// the pieces a UART's FIFO or a USB adapter hands on, and prints what the
// viewer costs at that pace (CPU and wake-ups a second), how soon each frame
// is on screen after its last byte, and how close the periods between the
// starts as the window read them are to those written:
//
//   serialcam-e2e --line [--baud 115200] [--piece 16] [--seconds 20] [--warm-up 2] [--on-screen]
//                 [--inspector] [--line-window]
// --inspector opens an inspector at Fit in a 1600 x 1200 window beside the
// main one first, --line-window the Line window, so that their cost is
// counted with the viewer's.
//
// The steady costs are counted from the end of the warm-up's frames on;
// the first 5 s and 20 s from the first byte are counted apart, for the
// wake-ups spent while the line is taken. The main thread's wake-ups are
// told by cause: what the event loop handled first after each wait (a
// timer by its name, the port's notifier, a paint, a posted call), and the
// waits inside its handling (on the X server, while drawing).

#include "bench/Arguments.h"
#include "bench/Usage.h"
#include "core/render/Module1.h"
#include "line/LineReceiver.h"
#include "tests/support/PaintCounter.h"
#include "tools/sim/Pty.h"
#include "tools/sim/SteadyTime.h"
#include "window/Form1.h"
#include "window/PictureView.h"
#include "window/inspector/InspectorWindow.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// CPU time spent in user space and in the kernel, by the process or by the calling thread.
struct Cpu {
    double user = 0, kernel = 0;
    static Cpu Of(int who) {
        rusage r{};
        getrusage(who, &r);
        return {r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6,
                r.ru_stime.tv_sec + r.ru_stime.tv_usec * 1e-6};
    }
    Cpu operator-(const Cpu& o) const { return {user - o.user, kernel - o.kernel}; }
    double Total() const { return user + kernel; }
};

/// The times each thread of this process went to sleep so far (its voluntary
/// context switches), by thread id, with the thread's name: where the
/// process's wake-ups come from.
struct ThreadSleeps {
    struct Thread {
        std::string name;
        long voluntary = 0;
    };
    std::map<long, Thread> threads;

    static ThreadSleeps Now() {
        ThreadSleeps now;
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return now;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
            Thread thread;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("Name:", 0) == 0)
                    thread.name = line.substr(line.find_first_not_of(" \t", 5));
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    thread.voluntary = std::stol(line.substr(24));
            }
            now.threads[std::stol(entry->d_name)] = thread;
        }
        closedir(tasks);
        return now;
    }

    /// Each thread's sleeps a second since earlier, but for the one left out,
    /// most first, as "name N.N" joined by commas.
    std::string Since(const ThreadSleeps& earlier, double seconds, long leftOut) const {
        std::vector<std::pair<double, std::string>> rates;
        for (const auto& [tid, thread] : threads) {
            if (tid == leftOut) continue;
            const auto before = earlier.threads.find(tid);
            const long since =
                thread.voluntary - (before == earlier.threads.end() ? 0 : before->second.voluntary);
            rates.emplace_back(static_cast<double>(since) / seconds, thread.name);
        }
        std::sort(rates.rbegin(), rates.rend());
        std::string text;
        char number[32];
        for (const auto& [rate, name] : rates) {
            std::snprintf(number, sizeof number, " %.1f", rate);
            text += (text.empty() ? "" : ", ") + name + number;
        }
        return text;
    }
};

/// Why the main thread woke, as far as this program can tell: each round
/// of the event loop is put down to the first event it handled after its
/// wait, and the waits inside a round (a round trip to the X server while
/// drawing, say) to whether that round painted.
class WakeCauses : public QObject {
  public:
    using Counts = std::map<std::string, long>;

    WakeCauses() { qApp->installEventFilter(this); }
    ~WakeCauses() override { qApp->removeEventFilter(this); }

    /// One round of the event loop, waiting for something first.
    void Round() {
        first_.clear();
        painted_ = false;
        const long before = Usage::Of(RUSAGE_THREAD).voluntary;
        atFirst_ = -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const long after = Usage::Of(RUSAGE_THREAD).voluntary;
        // The waits before the first event woke the loop; those after it
        // were inside the handling.
        const long first = atFirst_ < 0 ? after : atFirst_;
        if (first > before)
            counts_[first_.empty() ? "nothing of ours (Qt's own, X events)" : first_] +=
                first - before;
        if (after > first)
            counts_[painted_ ? "waits inside a paint round" : "waits inside a round"] +=
                after - first;
    }
    const Counts& Now() const { return counts_; }

    /// The counts a second since earlier, most first, one "cause N.N" a line.
    static std::string Since(const Counts& now, const Counts& earlier, double seconds) {
        std::vector<std::pair<double, std::string>> rates;
        for (const auto& [cause, count] : now) {
            const auto before = earlier.find(cause);
            const long since = count - (before == earlier.end() ? 0 : before->second);
            if (since > 0) rates.emplace_back(static_cast<double>(since) / seconds, cause);
        }
        std::sort(rates.rbegin(), rates.rend());
        std::string text;
        char line[160];
        for (const auto& [rate, cause] : rates) {
            std::snprintf(line, sizeof line, "    %-34s %5.1f\n", cause.c_str(), rate);
            text += line;
        }
        return text;
    }

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) painted_ = true;
        if (atFirst_ < 0) atFirst_ = Usage::Of(RUSAGE_THREAD).voluntary;
        if (!first_.empty()) return false;
        switch (type) {
        case QEvent::Timer:
            first_ = "timer " + Name(receiver);
            break;
        case QEvent::SockAct:
            first_ = "notifier " + Name(receiver);
            break;
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
            first_ = "paint";
            break;
        case QEvent::MetaCall:
            first_ = "posted call";
            break;
        default:
            break;
        }
        return false;
    }

  private:
    /// A timer or notifier by its object name, else by what owns it.
    static std::string Name(QObject* object) {
        if (!object->objectName().isEmpty()) return object->objectName().toStdString();
        const QObject* owner = object->parent() ? object->parent() : object;
        return std::string("of ") + owner->metaObject()->className();
    }

    Counts counts_;
    std::string first_;
    long atFirst_ = -1; ///< the thread's sleeps so far at the round's first event
    bool painted_ = false;
};

/// Runs the event loop until done() holds, asleep while nothing happens.
/// (processEvents with a time limit never sleeps: it would spin, and its
/// spinning would be counted as the viewer's CPU.) A thread that changes
/// what done() looks at calls WakeUntil() afterwards.
template <typename Done> void Until(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// Wakes the event loop from another thread, so that Until looks again.
void WakeUntil() {
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::QueuedConnection);
}

/// What one run of a stream through the window cost.
struct Run {
    double seconds; ///< from the first byte written to the last frame drawn
    Cpu viewerCpu;  ///< the process's CPU time less the writer's
    long draws;
};

/// Writes stream into the line from a thread of its own and runs the window
/// until isDone() says the end of the stream is on screen.
template <typename IsDone> Run Stream(Form1& form, Pty& pty, const Bytes& stream, IsDone isDone) {
    std::atomic<long> draws{0};
    std::atomic<bool> written{false};
    Cpu writerCpu;
    double lastDraw = 0;
    const auto shown = QObject::connect(&form, &Form1::FrameShown, [&] {
        ++draws;
        lastDraw = Now();
    });
    const Cpu cpu0 = Cpu::Of(RUSAGE_SELF);
    const double t0 = Now();
    std::thread writer([&] {
        const Cpu own0 = Cpu::Of(RUSAGE_THREAD);
        pty.Write(stream);
        writerCpu = Cpu::Of(RUSAGE_THREAD) - own0;
        written = true;
        WakeUntil();
    });
    Until([&] { return written && isDone(); });
    writer.join();
    const Cpu cpu = Cpu::Of(RUSAGE_SELF) - cpu0 - writerCpu;
    QObject::disconnect(shown);
    return {lastDraw - t0, cpu, draws};
}

/// Frame k of a run: random gray levels, and its number in the first pixels
/// so that the last frame can be told from the others on screen.
Bytes Frame(std::uint32_t k, std::mt19937& rng) {
    Bytes frame(FramePixels + 2);
    frame.front() = FrameStart;
    frame.back() = FrameEnd;
    std::uniform_int_distribution<int> gray(0, 254);
    for (int i = 1; i <= FramePixels; ++i)
        frame[i] = static_cast<std::uint8_t>(gray(rng));
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<std::uint8_t>((k >> (7 * i)) & 0x7F);
    return frame;
}

/// Frames 1 to the count, each as Frame makes it, back to back.
Bytes NumberedFrames(long count, std::mt19937& rng) {
    Bytes stream;
    for (long k = 1; k <= count; ++k) {
        const Bytes frame = Frame(static_cast<std::uint32_t>(k), rng);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

std::uint32_t ShownFrameNumber() {
    std::uint32_t k = 0;
    for (int i = 0; i < 4; ++i)
        k |= std::uint32_t{FrameBuf(FrameHeight - 1, FrameWidth - 1 - i)} << (7 * i);
    return k;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

/// True when the window, as the screen holds it, shows pixels (the frame's
/// bytes in the order they came) in both views, and everything around the
/// pictures (borders, margins, labels, crystal) as the widgets would draw it
/// afresh. On a display this reads the X server's pixels, not Qt's.
bool OnScreen(Form1& form, const Bytes& pixels) {
    const QImage screen = form.screen()
                              ->grabWindow(form.winId(), 0, 0, form.width(), form.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    QImage drawn = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.size() != drawn.size()) return false;
    // What the pictures must show, written into the fresh drawing.
    const QPoint at1 = form.findChild<PictureView*>("Picture1")->geometry().topLeft() +
                       form.findChild<PictureView*>("Picture1")->contentsRect().topLeft();
    const QPoint at2 = form.findChild<PictureView*>("Picture2")->geometry().topLeft() +
                       form.findChild<PictureView*>("Picture2")->contentsRect().topLeft();
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) {
            const int v = pixels[(FrameHeight - 1 - y) * FrameWidth + x];
            drawn.setPixel(at1 + QPoint(x, y), qRgb(v, v, v));
        }
    for (int y = 0; y < FrameHeight * ZoomFactor; ++y)
        for (int x = 0; x < FrameWidth * ZoomFactor; ++x) {
            const int v = pixels[(FrameHeight - 1 - y / ZoomFactor) * FrameWidth + FrameWidth - 1 -
                                 x / ZoomFactor];
            drawn.setPixel(at2 + QPoint(x, y), qRgb(v, v, v));
        }
    return screen == drawn;
}

/// The pid of the X server that serves $DISPLAY, or 0 when none is found:
/// the process named Xvfb, Xorg or X given that display on its command line.
int XServerPid() {
    std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    display = display.substr(0, display.find('.', display.find(':')));
    if (display.empty() || display.front() != ':') return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int found = 0;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream file("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::vector<std::string> args;
        for (std::string arg; std::getline(file, arg, '\0');)
            args.push_back(arg);
        if (args.empty()) continue;
        const std::string name = args[0].substr(args[0].rfind('/') + 1);
        if (name != "Xvfb" && name != "Xorg" && name != "X") continue;
        if (std::find(args.begin() + 1, args.end(), display) != args.end()) found = pid;
    }
    closedir(proc);
    return found;
}

/// CPU time, user and kernel, that process pid has used so far, in seconds.
Cpu ProcessCpu(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it do not.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i)
        fields >> field;
    double user = 0, kernel = 0;
    fields >> user >> kernel;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {user / tick, kernel / tick};
}

/// Resident memory of this process now and at its peak, in MiB.
std::pair<double, double> ResidentMiB() {
    std::ifstream file("/proc/self/status");
    double now = 0, peak = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::stod(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
    }
    return {now, peak};
}

/// The line taken and decoded as the window takes it, with no window: what
/// a frame costs before anything is drawn.
struct LineOnly {
    SerialPort port;
    LineReceiver receiver{port};
    DecoderState state;
    FrameBufType frameBuf;
    DecoderOutputs outputs;
    LineOnly(const std::string& path, std::function<void()> frameComplete) {
        outputs.SetPeriodText = [](const std::string&) {};
        outputs.FrameComplete = std::move(frameComplete);
        outputs.Clock = SteadySeconds;
        QObject::connect(&port, &SerialPort::BytesWaiting,
                         [this] { receiver.ReceiveWaiting(state, frameBuf, outputs); });
        port.Open(path);
    }
};

/// How often each widget of the window was painted for a shown frame, by
/// name: what a frame repaints beyond the two pictures and the period.
std::string PaintsPerFrame(QWidget& window, const PaintCounter& paints, long frames) {
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    std::string line;
    for (const QWidget* widget : widgets)
        if (const int count = paints.Of(widget)) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.2f",
                          static_cast<double>(count) / static_cast<double>(frames));
            line += " " +
                    (widget->objectName().isEmpty() ? QString(widget->metaObject()->className())
                                                    : widget->objectName())
                        .toStdString() +
                    figure;
        }
    return line;
}

/// Whole frames one at a time, each written only once the one before it is
/// drawn and a pause has passed: every frame arrives on its own and is drawn,
/// as at the line's pace, so this is what a shown frame costs. Without a
/// window (read only) the frames are only decoded.
int Paced(Form1* form, Pty& pty, long frames, long pauseMs, bool onScreen) {
    const bool readOnly = !form;
    const int xServer = onScreen ? XServerPid() : 0;
    if (onScreen && !xServer)
        std::printf("no X server found for DISPLAY=%s: its CPU is not measured\n",
                    qPrintable(qEnvironmentVariable("DISPLAY")));
    std::mt19937 rng(11);
    std::atomic<long> drawn{0};
    std::atomic<bool> written{false};
    Cpu writerCpu;
    Bytes last;
    std::unique_ptr<LineOnly> lineOnly;
    if (form)
        QObject::connect(form, &Form1::FrameShown, [&] { ++drawn; });
    else
        lineOnly = std::make_unique<LineOnly>(pty.SlavePath(), [&] { ++drawn; });
    std::unique_ptr<PaintCounter> paints;
    if (form) paints = std::make_unique<PaintCounter>(form);
    const Cpu cpu0 = Cpu::Of(RUSAGE_SELF);
    const Cpu x0 = xServer ? ProcessCpu(xServer) : Cpu{};
    const double t0 = Now();
    std::thread writer([&] {
        const Cpu own0 = Cpu::Of(RUSAGE_THREAD);
        for (long k = 1; k <= frames; ++k) {
            const Bytes frame = Frame(static_cast<std::uint32_t>(k), rng);
            pty.Write(frame);
            while (drawn < k)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (k == frames)
                last.assign(frame.begin() + 1, frame.end() - 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        writerCpu = Cpu::Of(RUSAGE_THREAD) - own0;
        written = true;
        WakeUntil();
    });
    Until([&] { return written.load(); });
    writer.join();
    const double seconds = Now() - t0;
    const Cpu viewer = Cpu::Of(RUSAGE_SELF) - cpu0 - writerCpu;
    const Cpu x = xServer ? ProcessCpu(xServer) - x0 : Cpu{};
    // Before the check on screen below, which paints too.
    const std::string painted = paints ? PaintsPerFrame(*form, *paints, drawn) : "";

    QCoreApplication::processEvents();
    const bool exact = readOnly || OnScreen(*form, last);
    const auto [resident, peak] = ResidentMiB();
    std::printf("paced: %ld frames, %ld ms apart, each written once the one before was %s\n",
                frames, pauseMs, readOnly ? "decoded (read only: none is drawn)" : "drawn");
    std::printf(readOnly ? "frames decoded:             %ld in %.2f s (%.0f a second)\n"
                         : "frames drawn:               %ld in %.2f s (%.0f a second)\n",
                drawn.load(), seconds, drawn / seconds);
    std::printf(readOnly ? "viewer CPU per frame read:  %.4f ms (user %.4f, kernel %.4f)\n"
                         : "viewer CPU per shown frame: %.4f ms (user %.4f, kernel %.4f)\n",
                viewer.Total() / drawn * 1e3, viewer.user / drawn * 1e3,
                viewer.kernel / drawn * 1e3);
    if (xServer)
        std::printf("X server CPU per frame:     %.4f ms (user %.4f, kernel %.4f; pid %d)\n",
                    x.Total() / drawn * 1e3, x.user / drawn * 1e3, x.kernel / drawn * 1e3, xServer);
    std::printf("resident memory:            %.1f MiB (peak %.1f MiB)\n", resident, peak);
    if (!readOnly) std::printf("last frame on screen:       %s\n", exact ? "exact" : "WRONG");
    if (paints) std::printf("paints per shown frame:    %s\n", painted.c_str());
    return exact && drawn == frames ? 0 : 1;
}

/// Frames back to back, as a camera sends them, written in pieces of piece
/// bytes, each at the moment a line of baud (8N1: ten bits a byte) would
/// have brought its last byte. Every frame must be drawn; the last one is
/// checked on screen.
int RunAtLinePace(Form1& form, std::vector<double>& startsRead, Pty& pty, long baud, long piece,
                  double seconds, long warmUp, bool onScreen) {
    const double bytesPerSecond = static_cast<double>(baud) / 10;
    const long frames =
        std::max(warmUp + 2, std::lround(seconds * bytesPerSecond / (FramePixels + 2)));
    std::mt19937 rng(13);
    const Bytes stream = NumberedFrames(frames, rng);
    const std::size_t frameSize = FramePixels + 2;
    // When the piece holding each frame's start and end was written.
    std::vector<double> startAt(frames + 1), endAt(frames + 1);
    std::vector<double> drawnAt(frames + 1, 0);
    std::atomic<long> drawn{0};
    // The costs are counted from the warm-up's last frame on, in the viewer
    // when it is drawn and in the writer when it is written.
    Usage viewer0, writer0, writer1;
    ThreadSleeps sleeps0;
    WakeCauses causes;
    WakeCauses::Counts causes0;
    std::atomic<long> writerTid{0};
    double writerBehind = 0; // the most a piece went out after its time

    startsRead.clear();
    PaintCounter paints(&form);
    const auto shown = QObject::connect(&form, &Form1::FrameShown, [&] {
        const std::uint32_t k = ShownFrameNumber();
        if (k >= 1 && k <= static_cast<std::uint32_t>(frames) && drawnAt[k] == 0) {
            drawnAt[k] = Now();
            if (static_cast<long>(k) == warmUp) {
                paints.Clear();
                viewer0 = Usage::Of(RUSAGE_SELF);
                sleeps0 = ThreadSleeps::Now();
                causes0 = causes.Now();
            }
            ++drawn;
        }
    });
    const double t0 = Now() + 0.05;
    std::thread writer([&] {
        writerTid = gettid();
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(piece, stream.size() - at);
            const double due = t0 + static_cast<double>(at + size) / bytesPerSecond;
            SleepUntil(due);
            const double now = Now();
            writerBehind = std::max(writerBehind, now - due);
            bool warmedUp = false;
            for (std::size_t i = at; i < at + size; ++i) {
                const std::size_t k = i / frameSize + 1;
                if (i % frameSize == 0) startAt[k] = now;
                if (i % frameSize == frameSize - 1) endAt[k] = now;
                warmedUp |= i == static_cast<std::size_t>(warmUp) * frameSize - 1;
            }
            pty.Write(std::span(stream).subspan(at, size));
            if (warmedUp) writer0 = Usage::Of(RUSAGE_THREAD);
            at += size;
        }
        writer1 = Usage::Of(RUSAGE_THREAD);
    });
    // The first seconds from the first byte, each counted from before it.
    struct Early {
        double seconds = 0, at = 0;
        ThreadSleeps sleeps;
        WakeCauses::Counts causes;
        double viewerCpu = 0;
    };
    std::vector<Early> early(2);
    early[0].seconds = 5;
    early[1].seconds = 20;
    const ThreadSleeps sleepsAtStart = ThreadSleeps::Now();
    const double cpuAtStart = Usage::Of(RUSAGE_SELF).cpu;
    clockid_t writerClock{};
    pthread_getcpuclockid(writer.native_handle(), &writerClock);
    const auto writerCpu = [&] {
        timespec t{};
        clock_gettime(writerClock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    while (drawn != frames) {
        causes.Round();
        for (Early& e : early)
            if (e.at == 0 && Now() >= t0 + e.seconds) {
                e.at = Now();
                e.sleeps = ThreadSleeps::Now();
                e.causes = causes.Now();
                e.viewerCpu = Usage::Of(RUSAGE_SELF).cpu - cpuAtStart - writerCpu();
            }
    }
    const Usage viewer1 = Usage::Of(RUSAGE_SELF);
    const ThreadSleeps sleeps1 = ThreadSleeps::Now();
    const WakeCauses::Counts causes1 = causes.Now();
    writer.join();
    QObject::disconnect(shown);
    const std::string painted = PaintsPerFrame(form, paints, frames - warmUp);
    const double elapsed = drawnAt[frames] - drawnAt[warmUp];
    const Usage cost = viewer1 - viewer0 - (writer1 - writer0);
    std::vector<double> latencies, periodErrors;
    for (long k = 1; k <= frames; ++k)
        latencies.push_back(drawnAt[k] - endAt[k]);
    // Each period is the time between two starts as the window read them.
    for (std::size_t n = 1; n < startsRead.size() && n < static_cast<std::size_t>(frames); ++n)
        periodErrors.push_back(
            std::abs((startsRead[n] - startsRead[n - 1]) - (startAt[n + 1] - startAt[n])));
    QCoreApplication::processEvents();
    const Bytes lastFrame(stream.end() - static_cast<std::ptrdiff_t>(frameSize) + 1,
                          stream.end() - 1);
    const bool exact = OnScreen(form, lastFrame);
    std::printf("line: %ld baud (%.0f bytes a second), %ld-byte pieces every %.3f ms, %ld frames "
                "back to back%s\n",
                baud, bytesPerSecond, piece, piece / bytesPerSecond * 1e3, frames,
                onScreen ? ", on a display" : "");
    std::printf("frames drawn:               %ld of %ld; counted from frame %ld on, %.2f s\n",
                drawn.load(), frames, warmUp, elapsed);
    std::printf("viewer CPU:                 %.3f %% of a core\n", cost.cpu / elapsed * 100);
    std::printf("viewer wake-ups:            %.1f a second (voluntary %.1f, involuntary %.1f)\n",
                cost.Switches() / elapsed, cost.voluntary / elapsed, cost.involuntary / elapsed);
    std::printf("  voluntary, by thread:     %s\n",
                sleeps1.Since(sleeps0, drawnAt[frames] - drawnAt[warmUp], writerTid).c_str());
    std::printf("  main thread, by cause:\n%s",
                WakeCauses::Since(causes1, causes0, drawnAt[frames] - drawnAt[warmUp]).c_str());
    for (const Early& e : early) {
        if (e.at == 0) continue;
        const double span = e.at - t0;
        long total = 0;
        for (const auto& [tid, thread] : e.sleeps.threads)
            if (tid != writerTid) {
                const auto before = sleepsAtStart.threads.find(tid);
                total += thread.voluntary -
                         (before == sleepsAtStart.threads.end() ? 0 : before->second.voluntary);
            }
        std::printf(
            "first %2.0f s from the first byte: %.1f voluntary wake-ups a second, CPU %.3f %%\n",
            e.seconds, total / span, e.viewerCpu / span * 100);
        std::printf("  voluntary, by thread:     %s\n",
                    e.sleeps.Since(sleepsAtStart, span, writerTid).c_str());
        std::printf("  main thread, by cause:\n%s", WakeCauses::Since(e.causes, {}, span).c_str());
    }
    std::printf("latency, last byte written to both views drawn:\n");
    std::printf("  median:                   %.3f ms\n", Percentile(latencies, 0.5) * 1e3);
    std::printf("  largest:                  %.3f ms\n", Percentile(latencies, 1) * 1e3);
    if (!periodErrors.empty()) {
        std::printf("period read against period written, difference:\n");
        std::printf("  median:                   %.3f ms\n", Percentile(periodErrors, 0.5) * 1e3);
        std::printf("  largest:                  %.3f ms\n", Percentile(periodErrors, 1) * 1e3);
    }
    // A writer held up sends what it owes at once, faster than a line can.
    std::printf("writer late by at most:     %.3f ms\n", writerBehind * 1e3);
    std::printf("last frame on screen:       %s\n", exact ? "exact" : "WRONG");
    std::printf("paints per shown frame:    %s\n", painted.c_str());
    return exact && drawn == frames ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool onScreen = HasFlag(argc, argv, "--on-screen");
    const bool paced = HasFlag(argc, argv, "--paced");
    const bool readOnly = HasFlag(argc, argv, "--read-only");
    const bool line = HasFlag(argc, argv, "--line");
    if (!onScreen && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long frames = ArgValue(argc, argv, "--frames", 5000);
    const long latencyFrames = ArgValue(argc, argv, "--latency-frames", 1000);
    const long alternatingBytes = ArgValue(argc, argv, "--alternating-mb", 20) * 1000 * 1000;

    Pty pty;
    const long pacedFrames = ArgValue(argc, argv, "--paced-frames", 2000);
    const long pauseMs = ArgValue(argc, argv, "--pause-ms", 5);
    if (paced && readOnly) return Paced(nullptr, pty, pacedFrames, pauseMs, onScreen);
    // When the window reads each start marker: the clock is read there, once.
    std::vector<double> startsRead;
    // A pseudo-terminal takes any speed; the viewer's pauses go by the one it opened at.
    const long baud = ArgValue(argc, argv, "--baud", 115200);
    Form1 form(
        pty.SlavePath(),
        [&startsRead, line] {
            if (line) startsRead.push_back(Now());
            return SteadySeconds();
        },
        line ? static_cast<int>(baud) : 115200);
    form.show();
    Until([&] { return form.windowHandle() && form.windowHandle()->isExposed(); });
    if (HasFlag(argc, argv, "--inspector")) {
        InspectorWindow* inspector = form.OpenInspector();
        inspector->resize(1600, 1200);
        inspector->FitToWindow();
        Until([&] { return inspector->windowHandle() && inspector->windowHandle()->isExposed(); });
    }
    if (HasFlag(argc, argv, "--line-window")) {
        form.LineAction->trigger();
        auto* lineWindow = form.findChild<QWidget*>("LineWindow");
        Until(
            [&] { return lineWindow->windowHandle() && lineWindow->windowHandle()->isExposed(); });
    }
    QCoreApplication::processEvents();
    if (line) {
        const int code =
            RunAtLinePace(form, startsRead, pty, baud, ArgValue(argc, argv, "--piece", 16),
                          static_cast<double>(ArgValue(argc, argv, "--seconds", 20)),
                          ArgValue(argc, argv, "--warm-up", 2), onScreen);
        form.close();
        return code;
    }
    if (paced) {
        const int code = Paced(&form, pty, pacedFrames, pauseMs, onScreen);
        form.close();
        return code;
    }

    // Whole frames back to back, as fast as the line takes them.
    std::mt19937 rng(7);
    const Bytes stream = NumberedFrames(frames, rng);
    const Run full = Stream(form, pty, stream, [&] {
        return ShownFrameNumber() == static_cast<std::uint32_t>(frames);
    });
    std::printf("frames written:             %ld (%zu bytes)\n", frames, stream.size());
    std::printf("frames taken per second:    %.0f\n", frames / full.seconds);
    std::printf("frames drawn per second:    %.0f (%ld drawn; a read holding several frames draws "
                "the last)\n",
                full.draws / full.seconds, full.draws);
    std::printf("bytes taken per second:     %.1f MB/s\n", stream.size() / full.seconds / 1e6);
    std::printf("viewer CPU per frame:       %.4f ms (user %.4f, kernel %.4f)\n",
                full.viewerCpu.Total() / frames * 1e3, full.viewerCpu.user / frames * 1e3,
                full.viewerCpu.kernel / frames * 1e3);
    std::printf("viewer CPU per byte:        %.2f ns\n",
                full.viewerCpu.Total() / stream.size() * 1e9);

    // One frame at a time: from its last byte written to both views repainted.
    std::vector<double> latencies;
    std::atomic<double> lastByteAt{0};
    std::atomic<long> drawn{0};
    const auto shown = QObject::connect(&form, &Form1::FrameShown, [&] {
        latencies.push_back(Now() - lastByteAt);
        ++drawn;
    });
    std::thread writer([&] {
        for (long k = 0; k < latencyFrames; ++k) {
            Bytes frame = Frame(static_cast<std::uint32_t>(k), rng);
            pty.Write(std::span(frame).first(frame.size() - 1));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(1)); // let the viewer take the pixels
            lastByteAt = Now();
            pty.Write(std::span(frame).last(1));
            while (drawn <= k)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    Until([&] { return drawn == latencyFrames; });
    writer.join();
    QObject::disconnect(shown);
    std::printf("latency, last byte to both views repainted, over %ld frames:\n", latencyFrames);
    std::printf("  median:                   %.3f ms\n", Percentile(latencies, 0.5) * 1e3);
    std::printf("  99th percentile:          %.3f ms\n", Percentile(latencies, 0.99) * 1e3);

    // The costliest input there is: a frame that starts and ends at every other byte.
    Bytes alternating(static_cast<std::size_t>(alternatingBytes));
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? FrameEnd : FrameStart;
    // A whole frame after it tells when the last byte was taken.
    const Bytes marker = Frame(frames + 1, rng);
    alternating.insert(alternating.end(), marker.begin(), marker.end());
    const Run worst = Stream(form, pty, alternating, [&] {
        return ShownFrameNumber() == static_cast<std::uint32_t>(frames + 1);
    });
    std::printf("alternating 253 255, %zu bytes:\n", alternating.size());
    std::printf("  bytes taken per second:   %.1f MB/s (the line carries 0.0115 MB/s)\n",
                alternating.size() / worst.seconds / 1e6);
    std::printf("  viewer CPU per byte:      %.2f ns (whole frames: %.2f ns)\n",
                worst.viewerCpu.Total() / alternating.size() * 1e9,
                full.viewerCpu.Total() / stream.size() * 1e9);
    std::printf("  draws:                    %ld\n", worst.draws);
    form.close();
    return 0;
}
