// SPDX-License-Identifier: GPL-2.0-or-later
// The worker while playback is stopped (each pass drains the window's events and pauses 10 ms)
// against a bare loop of the same pauses, both running in this process at the same time:
// the CPU time each thread takes per second of wall time, over windows of half a second.
// This program exports SDL_Delay, so the plug-in binds to it first: that tells the worker's
// thread from the others without touching the plug-in.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "bench.h"
#include "next.h"
#include "plugin_bench.h"

namespace {

constexpr Uint32 kPauseMs = 10;  // the worker's pause, and the bare loop's
constexpr int kWindowMs = 500;   // one measuring window
constexpr int kSettleMs = 300;   // before the first window: the worker is in its idle loop

// Thread kinds: the main (benchmark) thread, the bare loop, and any other is the worker.
enum class Kind { kWorker, kMain, kBare };
thread_local Kind tl_kind = Kind::kWorker;
std::atomic<bool> worker_clock_known{false};
clockid_t worker_clock;
clockid_t bare_clock;
// Pauses of each loop, for instructions per pass under callgrind.
std::atomic<long> worker_passes{0};
std::atomic<long> bare_passes{0};

Sint64 CpuNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<Sint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<bool> bare_stop{false};

// The reference: nothing but the pauses, through the same SDL_Delay as the worker's.
void BareLoop()
{
    tl_kind = Kind::kBare;
    pthread_getcpuclockid(pthread_self(), &bare_clock);
    while (!bare_stop.load(std::memory_order_relaxed))
        SDL_Delay(kPauseMs);
}

void BM_Idle(benchmark::State &state)
{
    for (auto _ : state) {
        const Sint64 w0 = CpuNs(worker_clock);
        const Sint64 b0 = CpuNs(bare_clock);
        const Sint64 t0 = NowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
        const Sint64 w1 = CpuNs(worker_clock);
        const Sint64 b1 = CpuNs(bare_clock);
        const Sint64 t1 = NowNs();
        const double seconds = static_cast<double>(t1 - t0) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["worker_us_per_s"] = static_cast<double>(w1 - w0) / 1e3 / seconds;
        state.counters["bare_us_per_s"] = static_cast<double>(b1 - b0) / 1e3 / seconds;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SDL_Delay(Uint32 ms)
{
    static const auto real = Next<void (*)(Uint32)>("SDL_Delay");
    if (tl_kind == Kind::kWorker) {
        if (!worker_clock_known.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &worker_clock);
            worker_clock_known.store(true);
        }
        worker_passes.fetch_add(1, std::memory_order_relaxed);
    } else if (tl_kind == Kind::kBare) {
        bare_passes.fetch_add(1, std::memory_order_relaxed);
    }
    real(ms);
}

}  // extern "C"

constexpr char kProgram[] = "vpgls_bench_idle";

int main(int argc, char **argv)
{
    tl_kind = Kind::kMain;
    // A real window where there is a display: its events are what the worker drains.
    setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") != nullptr ? "x11" : "dummy", 0);
    LoadedPlugin plugin;
    if (!StartPlugin(kProgram, &plugin))
        return 1;
    std::thread bare(BareLoop);
    const Sint64 give_up = NowNs() + 5000000000;
    while (!worker_clock_known.load() && NowNs() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    if (!worker_clock_known.load()) {
        std::fprintf(stderr, "%s: the worker never paused\n", kProgram);
        status = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        WithMin(benchmark::RegisterBenchmark("Idle/worker", BM_Idle))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // Linking SDL_Linked_Version also keeps the library among this program's own, where
        // the SDL_Delay above finds the real one.
        const SDL_version *v = SDL_Linked_Version();
        benchmark::AddCustomContext("sdl", std::to_string(v->major) + "." +
                                               std::to_string(v->minor) + "." +
                                               std::to_string(v->patch));
        benchmark::AddCustomContext("video_driver", std::getenv("SDL_VIDEODRIVER"));
        benchmark::AddCustomContext("plugin", plugin.path);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            status = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    bare_stop.store(true);
    bare.join();
    StopPlugin(&plugin);
    // Read by bench/ratios.py beside a callgrind run of this program.
    std::fprintf(stderr, "%s: passes: worker %ld, bare %ld\n", kProgram, worker_passes.load(),
                 bare_passes.load());
    if (status == 0 && !NeverDisabled(kProgram))
        return 1;
    return status;
}
