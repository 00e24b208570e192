#pragma once

inline constexpr double SecondsPerDay = 86400.0;

/// Local time of day in seconds since local midnight, with its fractional
/// part. Kept in double precision: a float is only good to about 8 ms late in
/// the day, which would put wrong digits into a seven-digit period.
double TimeOfDay();
