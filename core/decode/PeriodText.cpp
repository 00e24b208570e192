/*
 * Formats with to_chars, which ignores the locale, then swaps the point for the caller's
 * separator, which may span several bytes.
 */
#include "core/decode/PeriodText.h"

#include <charconv>

std::string PeriodText(float seconds, std::string_view decimalPoint) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general, 7);
    std::string text;
    for (const char* p = buf; p != res.ptr; ++p) {
        if (*p == '.')
            text += decimalPoint;
        else
            text += *p;
    }
    return text;
}
