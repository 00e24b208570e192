/*
 * Gives the local time as seconds since midnight, with fractions: 01:02:03.25 is 3723.25.
 */
#include "common/TimeOfDay.h"

#include <chrono>
#include <ctime>

double TimeOfDay() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    // Measured from the same secs, so both parts belong together.
    const double fraction =
        duration<double>(now - system_clock::from_time_t(secs)).count();
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}
