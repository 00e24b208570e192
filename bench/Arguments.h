#pragma once
// The benchmarks' command lines: flags, and options followed by a whole
// number, looked up by name wherever they stand.

#include <cstring>
#include <string>

/// Whether the flag is on the command line.
inline bool HasFlag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

/// The whole number after the option, or the fallback when it is not given.
/// Throws std::invalid_argument or std::out_of_range for a value that is no
/// such number.
inline long ArgValue(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::stol(argv[i + 1]);
    return fallback;
}
