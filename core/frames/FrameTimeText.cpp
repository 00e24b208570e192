/*
 * Splits a millisecond count into local calendar fields and a remainder, which one shared
 * formatter turns into both texts, so they differ only in the time separator and the offset at the
 * end.
 */
#include "core/frames/FrameTimeText.h"

#include <cstdio>
#include <ctime>

namespace {

struct LocalTime {
    std::tm Fields{};
    int Millis = 0;
};

LocalTime Local(std::int64_t wallMs) {
    // Floored, so a time before the epoch still has its milliseconds from 0 to 999.
    std::int64_t seconds = wallMs / 1000;
    int millis = static_cast<int>(wallMs % 1000);
    // For -1 the division gives 0 seconds and -1 ms, which becomes second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    LocalTime local;
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &local.Fields);
    local.Millis = millis;
    return local;
}

std::string Format(const LocalTime& local, char timeSeparator) {
    const std::tm& f = local.Fields;
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d%c%02d%c%02d.%03d", f.tm_year + 1900,
                  f.tm_mon + 1, f.tm_mday, f.tm_hour, timeSeparator, f.tm_min, timeSeparator,
                  f.tm_sec, local.Millis);
    return text;
}

} // namespace

std::string FrameFileStem(std::int64_t wallMs) {
    return Format(Local(wallMs), '-');
}

std::string FrameTimeText(std::int64_t wallMs) {
    const LocalTime local = Local(wallMs);
    const long offset = local.Fields.tm_gmtoff;
    // The sign is taken off before dividing, so -12600 seconds gives 210 minutes and prints as
    // -03:30, with one sign in front.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return Format(local, ':') + zone;
}
