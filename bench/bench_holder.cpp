// What taking a port costs beside other programs: the look through /proc for
// another holder, made at each open and each try while a line is held, and
// the lock files made and removed under every name of the device.

#include "line/port/LockFile.h"
#include "line/port/PortHolder.h"
#include "tools/sim/Pty.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

void BM_LookForHolder(benchmark::State& state) {
    Pty pty;
    struct stat node {};
    ::stat(pty.SlavePath().c_str(), &node);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProgramHolding(node.st_rdev, node.st_dev));
    state.counters["processes"] = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc"))
            count += entry.path().filename().string().find_first_not_of("0123456789") ==
                     std::string::npos;
        return count;
    }();
}
BENCHMARK(BM_LookForHolder)->Unit(benchmark::kMicrosecond);

void BM_TakeAndReleaseLocks(benchmark::State& state) {
    if (::access("/var/lock", W_OK) != 0) {
        state.SkipWithError("/var/lock cannot be written");
        return;
    }
    Pty pty;
    const std::string link = "/tmp/serialcam-bench-" + std::to_string(getpid());
    ::symlink(pty.SlavePath().c_str(), link.c_str());
    for (auto _ : state) {
        LockFile lock(pty.SlavePath(), link);
        benchmark::DoNotOptimize(lock.Path().data());
    }
    ::unlink(link.c_str());
}
BENCHMARK(BM_TakeAndReleaseLocks)->Unit(benchmark::kMicrosecond);

} // namespace
