#pragma once

#include <string>
#include <string_view>

/// The period as the label shows it: the general decimal form of a float with
/// at most seven significant digits, no trailing zeros, no group separators,
/// and decimalPoint in place of '.' (0.25 -> "0.25", 2 -> "2", 1/3 ->
/// "0.3333333"). Very small or large values take an exponent ("1e+07").
std::string PeriodText(float seconds, std::string_view decimalPoint);
