#pragma once
// Time on the steady clock as seconds in a double, and sleeping until such a
// time: what a writer needs to hand on bytes at a serial line's own pace.

#include <cerrno>
#include <chrono>
#include <time.h>

/// Seconds on the steady clock (CLOCK_MONOTONIC); only differences mean anything.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Sleeps until t, as Now() reads the time; at once when t has passed.
inline void SleepUntil(double t) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(t);
    at.tv_nsec = static_cast<long>((t - static_cast<double>(at.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
