#include "core/system/TimeOfDay.h"

#include <chrono>
#include <ctime>

double TimeOfDay() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // The local time zone lookup is costly and cannot change within a second:
    // a stream of very short frames asks many times a second.
    thread_local std::time_t cachedSecs = -1;
    thread_local int cachedSecondOfDay = 0;
    if (secs != cachedSecs) {
        std::tm local{};
        localtime_r(&secs, &local);
        cachedSecondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        cachedSecs = secs;
    }
    return cachedSecondOfDay + duration<double>(now - system_clock::from_time_t(secs)).count();
}
