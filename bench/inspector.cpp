// What the inspector costs on a real display: a step through the history
// redrawn at Fit in a 1600 x 1200 window, and the whole program's resident
// memory with the history full. Run by hand, on X through a virtual display:
//   python3 tests/support/on_display.py build/bench/serialcam-inspector
//       [--steps N] [--iron] [--live]

#include "bench/Arguments.h"
#include "bench/Usage.h"
#include "window/Form1.h"
#include "window/inspector/InspectorView.h"
#include "window/inspector/InspectorWindow.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Resident memory of this process now, in MiB.
double ResidentMiB() {
    std::ifstream file("/proc/self/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const long steps = ArgValue(argc, argv, "--steps", 300);
    // No port: the history is filled here, as the line would fill it.
    Form1 form("");
    form.show();
    const double before = ResidentMiB();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> gray(0, 254);
    for (std::size_t n = 0; n < form.Session().History.Bound(); ++n) {
        FramePicture pixels;
        for (auto& p : pixels)
            p = static_cast<std::uint8_t>(gray(rng));
        form.Session().History.Keep(pixels, 0.6 * static_cast<double>(n), 0, 0.6, FramePixels);
    }
    const double full = ResidentMiB();

    InspectorWindow* inspector = form.OpenInspector();
    inspector->resize(1600, 1200);
    inspector->FitToWindow();
    if (HasFlag(argc, argv, "--iron")) inspector->SetPalette(PaletteKind::Iron);
    while (!inspector->windowHandle() || !inspector->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    // --live: a frame kept and shown as the line brings it, painted by the
    // event loop as Qt paints what was marked; else a step back through
    // the history, repainted whole at once.
    const bool live = HasFlag(argc, argv, "--live");
    std::vector<double> took;
    const Usage start = Usage::Of(RUSAGE_SELF);
    for (long k = 0; k < steps; ++k) {
        const double t0 = Now();
        if (live) {
            form.Session().History.Keep(
                form.Session().History.At(static_cast<std::size_t>(k) % 100).Pixels, 0, 0, 0.6,
                FramePixels);
            inspector->FrameKept();
            QCoreApplication::processEvents();
        } else {
            inspector->ShowIndex(static_cast<std::size_t>(k) % form.Session().History.Size());
            // Painted and handed to the display before it returns.
            inspector->repaint();
        }
        took.push_back(Now() - t0);
    }
    const Usage cost = Usage::Of(RUSAGE_SELF) - start;
    std::printf("screen: %s, scale %.2f; inspector %d x %d at %dx (Fit)\n",
                qPrintable(QGuiApplication::platformName()), inspector->devicePixelRatioF(),
                inspector->width(), inspector->height(), inspector->View->Zoom());
    std::printf("%s (%ld of them):\n",
                live ? "a frame kept and shown live"
                     : "a step through the history, redrawn and flushed",
                steps);
    std::printf("  median:                   %.3f ms\n", Percentile(took, 0.5) * 1e3);
    std::printf("  99th percentile:          %.3f ms\n", Percentile(took, 0.99) * 1e3);
    std::printf("  largest:                  %.3f ms\n", Percentile(took, 1) * 1e3);
    std::printf("  CPU a step:               %.3f ms\n", cost.cpu / steps * 1e3);
    std::printf("resident memory:            %.1f MiB with the window, %.1f MiB with %zu frames "
                "kept, %.1f MiB with the inspector open\n",
                before, full, form.Session().History.Size(), ResidentMiB());
    form.close();
    return 0;
}
