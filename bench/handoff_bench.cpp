// SPDX-License-Identifier: GPL-2.0-or-later
// The PCM hand-off through the loaded plug-in, idle and while the worker draws, against its
// floor (a mutex around a 2048-byte copy, then the worker's wake: one eventfd write), and its
// longest call while frames are drawn.
// This program exports SDL_LockSurface, SDL_UnlockSurface, SDL_UpdateRect, SDL_mutexP and
// SDL_mutexV, so the plug-in binds to them first: that times the worker's own frames (lock to
// unlock) and its holds of the buffer lock, and tells a long call's wait for the lock apart.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "next.h"
#include "plugin_bench.h"

namespace {

// The benchmark thread is the player's; every other thread that draws or locks is the worker.
thread_local bool tl_is_player = false;

// The worker's frames, lock to unlock, and its holds of any SDL mutex, start and end.
constexpr int kSlots = 1 << 16;
Sint64 frame_ns[kSlots];
std::atomic<int> frames_composed{0};
std::atomic<int> frames_presented{0};
thread_local int tl_lock_depth = 0;
thread_local Sint64 tl_lock_start = 0;

struct Hold {
    Sint64 start;
    Sint64 end;
};
Hold holds[kSlots];
std::atomic<int> holds_recorded{0};
thread_local Sint64 tl_hold_start = 0;

// The player's wait inside SDL_mutexP, timed only while a longest-call case runs.
std::atomic<bool> time_player_locks{false};
thread_local Sint64 tl_player_lock_wait = 0;

LoadedPlugin plugin;
gint16 block[2][512];

void FillBlock(int n)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block[c][i] = static_cast<gint16>((n * 7919 + c * 4099 + i * 31) & 0xFFFF);
}

struct FrameFigures {
    int count = 0;
    Sint64 median = 0;
    Sint64 longest = 0;
};

// Count, median and longest of the frames composed from index first on.
FrameFigures FrameStats(int first)
{
    FrameFigures f;
    const int last = std::min(frames_composed.load(), kSlots);
    f.count = last > first ? last - first : 0;
    if (f.count == 0)
        return f;
    std::vector<Sint64> v(frame_ns + first, frame_ns + last);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    f.median = v[v.size() / 2];
    f.longest = *std::max_element(v.begin(), v.end());
    return f;
}

// The worker's median frame, measured once before the cases: the yardstick of the cases
// that draw no frames of their own.
Sint64 reference_frame_ns = 0;

bool MeasureReferenceFrame()
{
    plugin.vp->playback_start();
    const int first = frames_composed.load();
    const Sint64 give_up = NowNs() + 5000000000;
    while (frames_composed.load() - first < 50 && NowNs() < give_up) {
        plugin.vp->render_pcm(block);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    plugin.vp->playback_stop();
    const FrameFigures f = FrameStats(first);
    reference_frame_ns = f.median;
    return f.count > 0;
}

SDL_mutex *floor_mutex;
gint16 floor_buffer[2][512];
int floor_wake_fd = -1;  // nobody reads it: the write's own cost, not the woken thread's

// The copy: an uncontended lock and unlock around the copy of one block.
void CopyCall()
{
    SDL_mutexP(floor_mutex);
    std::memcpy(floor_buffer, block, sizeof floor_buffer);
    SDL_mutexV(floor_mutex);
    benchmark::DoNotOptimize(floor_buffer);  // else the copy into an unread buffer goes
}

// The floor: the copy, then the wake of a worker that sleeps.
void FloorCall()
{
    CopyCall();
    const std::uint64_t one = 1;
    benchmark::DoNotOptimize(write(floor_wake_fd, &one, sizeof one));
}

void BM_Floor(benchmark::State &state)
{
    for (auto _ : state)
        FloorCall();
}

void BM_Copy(benchmark::State &state)
{
    for (auto _ : state)
        CopyCall();
}

void BM_HandOff(benchmark::State &state, bool running)
{
    if (running)
        plugin.vp->playback_start();
    const int first_frame = frames_composed.load();
    for (auto _ : state)
        plugin.vp->render_pcm(block);
    if (running)
        plugin.vp->playback_stop();
    state.counters["frames"] = FrameStats(first_frame).count;
}

enum class Timed { kFloor, kIdle, kRunning, kPaced };

// A call longer than this is kept with its times for the attribution.
constexpr Sint64 kLongCallNs = 20000;

struct LongCall {
    Sint64 start;
    Sint64 end;
    Sint64 lock_wait;
};

// Every call timed on its own. Running: a busy feeder, so the worker always finds a fresh
// block and draws as fast as it can (a frame, then its 10 ms pause). Paced: one block every
// 2 ms, as a player's timer would give them. Floor and idle: the machine's own interruptions.
void BM_Longest(benchmark::State &state, Timed what)
{
    constexpr Sint64 kBucketNs = 10;
    constexpr std::size_t kBuckets = 100000;  // up to 1 ms; longer calls go in the last
    std::vector<Uint32> histogram(kBuckets, 0);
    std::vector<LongCall> long_calls;
    long_calls.reserve(4096);
    Sint64 longest = 0;
    Sint64 calls = 0;
    const bool drawing = what == Timed::kRunning || what == Timed::kPaced;

    if (drawing)
        plugin.vp->playback_start();
    const int first_frame = frames_composed.load();
    const int first_present = frames_presented.load();
    const int first_hold = holds_recorded.load();
    time_player_locks.store(true);
    for (auto _ : state) {
        if (what == Timed::kPaced)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tl_player_lock_wait = 0;
        const Sint64 t0 = NowNs();
        if (what == Timed::kFloor)
            FloorCall();
        else
            plugin.vp->render_pcm(block);
        const Sint64 t1 = NowNs();
        const Sint64 d = t1 - t0;
        longest = std::max(longest, d);
        ++histogram[std::min(static_cast<std::size_t>(d / kBucketNs), kBuckets - 1)];
        ++calls;
        if (d >= kLongCallNs && long_calls.size() < long_calls.capacity())
            long_calls.push_back({t0, t1, tl_player_lock_wait});
    }
    time_player_locks.store(false);
    if (drawing)
        plugin.vp->playback_stop();

    const FrameFigures figures = FrameStats(first_frame);
    const int frames = figures.count;
    const Sint64 frame = frames > 0 ? figures.median : reference_frame_ns;
    const Sint64 frame_max = figures.longest;
    Sint64 over_frame = 0;
    Sint64 seen = 0;
    Sint64 p999 = 0;
    Sint64 p99999 = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
        seen += histogram[i];
        if (p999 == 0 && seen * 1000 >= calls * 999)
            p999 = static_cast<Sint64>(i + 1) * kBucketNs;
        if (p99999 == 0 && seen * 100000 >= calls * 99999)
            p99999 = static_cast<Sint64>(i + 1) * kBucketNs;
        if (static_cast<Sint64>(i) * kBucketNs >= frame)
            over_frame += histogram[i];
    }

    // Which long calls spent most of their time waiting for the lock, and which of them
    // overlapped a hold of the worker's.
    const int last_hold = std::min(holds_recorded.load(), kSlots);
    Sint64 hold_max = 0;
    for (int i = first_hold; i < last_hold; ++i)
        hold_max = std::max(hold_max, holds[i].end - holds[i].start);
    Sint64 mostly_lock_wait = 0;
    Sint64 during_hold = 0;
    Sint64 max_during_hold = 0;
    Sint64 max_apart_from_holds = 0;
    for (const LongCall &c : long_calls) {
        if (c.lock_wait * 2 >= c.end - c.start)
            ++mostly_lock_wait;
        bool overlaps = false;
        for (int i = first_hold; i < last_hold && !overlaps; ++i)
            overlaps = holds[i].start < c.end && holds[i].end > c.start;
        if (overlaps) {
            ++during_hold;
            max_during_hold = std::max(max_during_hold, c.end - c.start);
        } else {
            max_apart_from_holds = std::max(max_apart_from_holds, c.end - c.start);
        }
    }

    state.counters["calls"] = static_cast<double>(calls);
    state.counters["max_ns"] = static_cast<double>(longest);
    state.counters["p999_ns"] = static_cast<double>(p999);
    state.counters["p99999_ns"] = static_cast<double>(p99999);
    state.counters["frame_ns"] = static_cast<double>(frame);
    state.counters["calls_over_frame"] = static_cast<double>(frame > 0 ? over_frame : calls);
    state.counters["max_over_frame"] =
        frame > 0 ? static_cast<double>(longest) / static_cast<double>(frame) : 0.0;
    state.counters["long_calls"] = static_cast<double>(long_calls.size());
    state.counters["long_mostly_lock_wait"] = static_cast<double>(mostly_lock_wait);
    if (drawing) {
        state.counters["frames"] = frames;
        state.counters["presents"] = frames_presented.load() - first_present;
        state.counters["frame_max_ns"] = static_cast<double>(frame_max);
        state.counters["worker_holds"] = last_hold - first_hold;
        state.counters["worker_hold_max_ns"] = static_cast<double>(hold_max);
        state.counters["long_during_worker_hold"] = static_cast<double>(during_hold);
        state.counters["max_during_worker_hold_ns"] = static_cast<double>(max_during_hold);
        state.counters["max_apart_from_holds_ns"] = static_cast<double>(max_apart_from_holds);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SDL_LockSurface(SDL_Surface *surface)
{
    static const auto real = Next<int (*)(SDL_Surface *)>("SDL_LockSurface");
    if (tl_lock_depth++ == 0 && !tl_is_player)
        tl_lock_start = NowNs();
    return real(surface);
}

__attribute__((visibility("default"))) void SDL_UnlockSurface(SDL_Surface *surface)
{
    static const auto real = Next<void (*)(SDL_Surface *)>("SDL_UnlockSurface");
    real(surface);
    if (--tl_lock_depth == 0 && !tl_is_player) {
        const Sint64 d = NowNs() - tl_lock_start;
        const int n = frames_composed.load();
        if (n < kSlots)
            frame_ns[n] = d;
        frames_composed.store(n + 1);  // only the worker writes
    }
}

__attribute__((visibility("default"))) void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y,
                                                           Uint32 w, Uint32 h)
{
    static const auto real =
        Next<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    real(screen, x, y, w, h);
    if (!tl_is_player)
        frames_presented.fetch_add(1);
}

__attribute__((visibility("default"))) int SDL_mutexP(SDL_mutex *mutex)
{
    static const auto real = Next<int (*)(SDL_mutex *)>("SDL_mutexP");
    if (!tl_is_player) {
        const int result = real(mutex);
        tl_hold_start = NowNs();
        return result;
    }
    if (!time_player_locks.load(std::memory_order_relaxed))
        return real(mutex);
    const Sint64 t0 = NowNs();
    const int result = real(mutex);
    tl_player_lock_wait = NowNs() - t0;
    return result;
}

__attribute__((visibility("default"))) int SDL_mutexV(SDL_mutex *mutex)
{
    static const auto real = Next<int (*)(SDL_mutex *)>("SDL_mutexV");
    if (!tl_is_player) {
        const Sint64 end = NowNs();
        const int n = holds_recorded.load();
        if (n < kSlots)
            holds[n] = {tl_hold_start, end};
        holds_recorded.store(n + 1);  // only the worker writes
    }
    return real(mutex);
}

}  // extern "C"

constexpr char kProgram[] = "vpgls_bench_handoff";

int main(int argc, char **argv)
{
    tl_is_player = true;
    // Headless: the dummy driver gives an 8-bit window without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!StartPlugin(kProgram, &plugin))
        return 1;
    FillBlock(1);
    floor_mutex = SDL_CreateMutex();
    floor_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!MeasureReferenceFrame()) {
        std::fprintf(stderr, "%s: the worker drew no frame\n", kProgram);
        return 1;
    }

    WithMin(benchmark::RegisterBenchmark("HandOff/floor", BM_Floor));
    WithMin(benchmark::RegisterBenchmark("HandOff/copy", BM_Copy));
    WithMin(benchmark::RegisterBenchmark("HandOff/plugin/idle", BM_HandOff, false));
    WithMin(benchmark::RegisterBenchmark("HandOff/plugin/running", BM_HandOff, true));
    benchmark::RegisterBenchmark("HandOff/longest/floor", BM_Longest, Timed::kFloor)
        ->MinTime(1.0)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("HandOff/longest/idle", BM_Longest, Timed::kIdle)
        ->MinTime(1.0)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("HandOff/longest/running", BM_Longest, Timed::kRunning)
        ->MinTime(1.0)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("HandOff/longest/paced", BM_Longest, Timed::kPaced)
        ->Iterations(1000)
        ->Repetitions(3)
        ->UseRealTime();
    benchmark::AddCustomContext("nproc", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    benchmark::AddCustomContext("plugin", plugin.path);
    benchmark::AddCustomContext("reference_frame_ns", std::to_string(reference_frame_ns));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    StopPlugin(&plugin);
    return NeverDisabled(kProgram) ? 0 : 1;
}
