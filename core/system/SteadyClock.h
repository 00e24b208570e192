#pragma once
// The clock the period between two frame starts is measured on.

/// Seconds on the monotonic clock, with their fractional part: only the
/// difference of two readings means anything. A step of the wall clock
/// (a manual setting, a time server's correction) or a change of daylight
/// saving time moves it not at all, so the time between two starts is the
/// time that passed.
double SteadySeconds();
