#pragma once
// How a fuzz target reports a rule that does not hold: the rule on standard
// error, then abort, which libFuzzer takes as a finding and keeps the input of.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}
