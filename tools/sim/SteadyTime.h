#pragma once
// Time on the steady clock as seconds in a double, and sleeping until such a
// time: what a writer needs to hand on bytes at a serial line's own pace.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <time.h>

/// Seconds on the steady clock (CLOCK_MONOTONIC); only differences mean anything.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// How often a sleeper looks at its stop flag; a stop is seen within this.
inline constexpr double StopCheckSeconds = 0.02;

/// A stop flag that is never set, for a sleep nobody cuts short.
inline const std::atomic<bool> NeverStop{false};

/// Sleeps until a time as Now() reads it, at once when that has passed;
/// false when stopped first.
inline bool SleepUntil(double t, const std::atomic<bool>& stop = NeverStop) {
    // Waking at an absolute time keeps late wake-ups from adding up, and
    // waking every StopCheckSeconds on the way lets a stop through.
    for (double now = Now(); now < t; now = Now()) {
        if (stop) return false;
        const double wake = std::min(t, now + StopCheckSeconds);
        timespec at{};
        at.tv_sec = static_cast<time_t>(wake);
        at.tv_nsec = static_cast<long>((wake - static_cast<double>(at.tv_sec)) * 1e9);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    return !stop;
}
