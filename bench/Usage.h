#pragma once
// What a reader of the line costs: CPU time, exact from the scheduler's
// clock, and context switches (the times it went to sleep, and was put
// aside), of the process or of the calling thread so far.

#include <sys/resource.h>
#include <time.h>

struct Usage {
    double cpu = 0;
    long voluntary = 0, involuntary = 0;
    /// who: RUSAGE_SELF for the process, RUSAGE_THREAD for the calling thread.
    static Usage Of(int who) {
        timespec t{};
        clock_gettime(who == RUSAGE_THREAD ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID,
                      &t);
        rusage r{};
        getrusage(who, &r);
        return {static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9, r.ru_nvcsw,
                r.ru_nivcsw};
    }
    Usage operator-(const Usage& o) const {
        return {cpu - o.cpu, voluntary - o.voluntary, involuntary - o.involuntary};
    }
    long Switches() const { return voluntary + involuntary; }
};
