// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in while playback is stopped, against a thread that sleeps without waking, both in
// this process at the same time: the CPU time and the wake-ups (context switches) each takes
// per second of wall time, over windows of one second. The plug-in's threads are the ones its
// start-up created.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "bench.h"
#include "plugin_bench.h"
#include "stats.h"

namespace {

constexpr int kWindowMs = 1000;  // one measuring window
constexpr int kSettleMs = 300;   // before the first window: the worker is in its idle wait

std::set<pid_t> plugin_threads;
std::atomic<pid_t> sleeper_tid{0};
int sleeper_fd = -1;

// The reference: blocked in the kernel until the end, as a worker with nothing to do could be.
void Sleeper()
{
    sleeper_tid.store(static_cast<pid_t>(gettid()));
    pollfd p{sleeper_fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
}

struct Usage {
    long long cpu_ns = 0;
    long long switches = 0;
};

Usage Read(const std::set<pid_t> &tids)
{
    Usage u;
    for (pid_t tid : tids) {
        u.cpu_ns += std::max(0LL, ThreadCpuNs(tid));
        u.switches += std::max(0LL, ThreadContextSwitches(tid));
    }
    return u;
}

void BM_Idle(benchmark::State &state)
{
    const std::set<pid_t> sleeper{sleeper_tid.load()};
    for (auto _ : state) {
        const Usage w0 = Read(plugin_threads);
        const Usage s0 = Read(sleeper);
        const Sint64 t0 = NowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
        const Usage w1 = Read(plugin_threads);
        const Usage s1 = Read(sleeper);
        const Sint64 t1 = NowNs();
        const double seconds = static_cast<double>(t1 - t0) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["worker_us_per_s"] =
            static_cast<double>(w1.cpu_ns - w0.cpu_ns) / 1e3 / seconds;
        state.counters["worker_wakeups_per_s"] =
            static_cast<double>(w1.switches - w0.switches) / seconds;
        state.counters["sleeper_us_per_s"] =
            static_cast<double>(s1.cpu_ns - s0.cpu_ns) / 1e3 / seconds;
        state.counters["sleeper_wakeups_per_s"] =
            static_cast<double>(s1.switches - s0.switches) / seconds;
    }
}

}  // namespace

constexpr char kProgram[] = "vpgls_bench_idle";

int main(int argc, char **argv)
{
    // A real window where there is a display: its connection is what the worker waits on.
    setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") != nullptr ? "x11" : "dummy", 0);
    const std::set<pid_t> before = ThreadIds();
    LoadedPlugin plugin;
    if (!StartPlugin(kProgram, &plugin))
        return 1;
    for (pid_t tid : ThreadIds())
        if (before.count(tid) == 0)
            plugin_threads.insert(tid);
    if (plugin_threads.empty()) {
        std::fprintf(stderr, "%s: the plug-in started no thread\n", kProgram);
        return 1;
    }
    sleeper_fd = eventfd(0, EFD_CLOEXEC);
    std::thread sleeper(Sleeper);
    while (sleeper_tid.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));

    WithMin(benchmark::RegisterBenchmark("Idle/worker", BM_Idle))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const SDL_version *v = SDL_Linked_Version();
    benchmark::AddCustomContext("sdl", std::to_string(v->major) + "." + std::to_string(v->minor) +
                                           "." + std::to_string(v->patch));
    benchmark::AddCustomContext("video_driver", std::getenv("SDL_VIDEODRIVER"));
    benchmark::AddCustomContext("plugin", plugin.path);
    benchmark::AddCustomContext("plugin_threads", std::to_string(plugin_threads.size()));
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::uint64_t one = 1;
    if (write(sleeper_fd, &one, sizeof one) != sizeof one)
        std::fprintf(stderr, "%s: the sleeper could not be woken\n", kProgram);
    sleeper.join();
    close(sleeper_fd);
    StopPlugin(&plugin);
    if (status == 0 && !NeverDisabled(kProgram))
        return 1;
    return status;
}
